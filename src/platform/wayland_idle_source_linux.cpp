// The Wayland idle source: a wl_display connection of its own (nothing depends on how Qt
// reaches the compositor, or whether it does), the seat and one idle notification, read
// through a socket notifier on the connection's descriptor and before every answer.
#include "platform/wayland_idle_source.h"

#include <QElapsedTimer>
#include <QSocketNotifier>

#include <poll.h>
#include <wayland-client.h>

#include "ext-idle-notify-v1-client-protocol.h"
#include "kde-idle-client-protocol.h"

#include <cstring>

namespace talvenor {

namespace {

class WaylandIdle final : public WaylandIdleSource
{
public:
    // Takes display; the caller has bound seat and one of the notifiers on registry.
    WaylandIdle(wl_display* display, wl_registry* registry, wl_seat* seat,
                ext_idle_notifier_v1* notifier, org_kde_kwin_idle* kdeIdle)
        : m_display(display), m_registry(registry), m_seat(seat), m_notifier(notifier),
          m_kdeIdle(kdeIdle), m_tracker(kWaylandIdleResolutionMs, 0)
    {
        // The tracker's times are this clock's: its 0 is now, as the notification is asked.
        m_clock.start();
        if (m_notifier) {
            m_notification = ext_idle_notifier_v1_get_idle_notification(
                m_notifier, kWaylandIdleResolutionMs, m_seat);
            ext_idle_notification_v1_add_listener(m_notification, &kExtListener, this);
        } else {
            m_kdeTimeout =
                org_kde_kwin_idle_get_idle_timeout(m_kdeIdle, m_seat, kWaylandIdleResolutionMs);
            org_kde_kwin_idle_timeout_add_listener(m_kdeTimeout, &kKdeListener, this);
        }
        m_readable =
            std::make_unique<QSocketNotifier>(wl_display_get_fd(m_display), QSocketNotifier::Read);
        QObject::connect(m_readable.get(), &QSocketNotifier::activated, [this] { readEvents(); });
    }

    ~WaylandIdle() override
    {
        m_readable.reset();
        if (m_notification)
            ext_idle_notification_v1_destroy(m_notification);
        if (m_kdeTimeout)
            org_kde_kwin_idle_timeout_release(m_kdeTimeout);
        if (m_notifier)
            ext_idle_notifier_v1_destroy(m_notifier);
        if (m_kdeIdle)
            org_kde_kwin_idle_destroy(m_kdeIdle);
        wl_seat_destroy(m_seat);
        wl_registry_destroy(m_registry);
        wl_display_flush(m_display);
        wl_display_disconnect(m_display);
    }
    WaylandIdle(const WaylandIdle&) = delete;
    WaylandIdle& operator=(const WaylandIdle&) = delete;

    // Sends the requests still queued and waits for the compositor to take them: false when
    // it refused one (a protocol error) or the connection failed.
    bool confirm() { return wl_display_roundtrip(m_display) >= 0 && !broken(); }

    std::optional<uint32_t> idleMilliseconds() override
    {
        readEvents();
        if (broken())
            return std::nullopt;
        return m_tracker.idleMilliseconds(m_clock.elapsed());
    }

    WaylandIdleProtocol protocol() const override
    {
        return m_notification ? WaylandIdleProtocol::ExtIdleNotify : WaylandIdleProtocol::KdeIdle;
    }

private:
    bool broken() const { return wl_display_get_error(m_display) != 0; }

    // Reads and handles what the compositor has sent, without waiting for more.
    void readEvents()
    {
        if (broken()) {
            // A dead connection stays readable: stop being woken for it.
            m_readable->setEnabled(false);
            return;
        }
        while (wl_display_prepare_read(m_display) != 0)
            wl_display_dispatch_pending(m_display);
        wl_display_flush(m_display);
        pollfd fd{wl_display_get_fd(m_display), POLLIN, 0};
        if (poll(&fd, 1, 0) > 0)
            wl_display_read_events(m_display);
        else
            wl_display_cancel_read(m_display);
        wl_display_dispatch_pending(m_display);
        if (broken())
            m_readable->setEnabled(false);
    }

    static void onIdled(void* data, ext_idle_notification_v1*)
    {
        auto* self = static_cast<WaylandIdle*>(data);
        self->m_tracker.idled(self->m_clock.elapsed());
    }
    static void onResumed(void* data, ext_idle_notification_v1*)
    {
        auto* self = static_cast<WaylandIdle*>(data);
        self->m_tracker.resumed(self->m_clock.elapsed());
    }
    static void onKdeIdle(void* data, org_kde_kwin_idle_timeout*)
    {
        auto* self = static_cast<WaylandIdle*>(data);
        self->m_tracker.idled(self->m_clock.elapsed());
    }
    static void onKdeResumed(void* data, org_kde_kwin_idle_timeout*)
    {
        auto* self = static_cast<WaylandIdle*>(data);
        self->m_tracker.resumed(self->m_clock.elapsed());
    }
    static constexpr ext_idle_notification_v1_listener kExtListener{onIdled, onResumed};
    static constexpr org_kde_kwin_idle_timeout_listener kKdeListener{onKdeIdle, onKdeResumed};

    wl_display* m_display;
    wl_registry* m_registry;
    wl_seat* m_seat;
    ext_idle_notifier_v1* m_notifier;
    org_kde_kwin_idle* m_kdeIdle;
    ext_idle_notification_v1* m_notification = nullptr;
    org_kde_kwin_idle_timeout* m_kdeTimeout = nullptr;
    QElapsedTimer m_clock;
    IdleNotificationTracker m_tracker;
    std::unique_ptr<QSocketNotifier> m_readable;
};

// The globals the source needs, as the registry announces them.
struct Globals
{
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    ext_idle_notifier_v1* notifier = nullptr;
    org_kde_kwin_idle* kdeIdle = nullptr;
};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t /*version*/)
{
    auto* globals = static_cast<Globals*>(data);
    // Version 1 of each: the source uses nothing later versions add.
    if (!globals->seat && std::strcmp(interface, wl_seat_interface.name) == 0) {
        globals->seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (!globals->notifier &&
               std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0) {
        globals->notifier = static_cast<ext_idle_notifier_v1*>(
            wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
    } else if (!globals->kdeIdle && std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0) {
        globals->kdeIdle = static_cast<org_kde_kwin_idle*>(
            wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
    }
}

void onGlobalRemove(void*, wl_registry*, uint32_t) {}

constexpr wl_registry_listener kRegistryListener{onGlobal, onGlobalRemove};

} // namespace

std::unique_ptr<WaylandIdleSource> makeWaylandIdleSource()
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return nullptr;
    Globals globals;
    globals.registry = wl_display_get_registry(display);
    wl_registry_add_listener(globals.registry, &kRegistryListener, &globals);
    const bool announced = wl_display_roundtrip(display) >= 0;
    // The newer protocol where both are offered: the older one is then not needed.
    if (globals.notifier && globals.kdeIdle) {
        org_kde_kwin_idle_destroy(globals.kdeIdle);
        globals.kdeIdle = nullptr;
    }
    if (!announced || !globals.seat || (!globals.notifier && !globals.kdeIdle)) {
        if (globals.notifier)
            ext_idle_notifier_v1_destroy(globals.notifier);
        if (globals.kdeIdle)
            org_kde_kwin_idle_destroy(globals.kdeIdle);
        if (globals.seat)
            wl_seat_destroy(globals.seat);
        wl_registry_destroy(globals.registry);
        wl_display_disconnect(display);
        return nullptr;
    }
    auto source = std::make_unique<WaylandIdle>(display, globals.registry, globals.seat,
                                                globals.notifier, globals.kdeIdle);
    if (!source->confirm())
        return nullptr;
    return source;
}

} // namespace talvenor
