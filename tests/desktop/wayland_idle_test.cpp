// The Wayland idle source: what an idle notification's events say about the time since the
// last input (a table), the protocols' requests and events against a compositor of the
// tests' own (fake_compositor.h), then the real source against sway started headless by
// wayland_idle.sh: silence makes its answer grow, keys typed by another client (wtype)
// keep it low, the idle lock over it comes after silence only, and a compositor that ends
// leaves the count to the program's own input.
#include "fake_compositor.h"
#include "platform/desktop_services.h"
#include "platform/wayland_idle_source.h"
#include "ui/main/idle_lock.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>
#include <wayland-client.h>

#include <cstring>
#include <functional>
#include <set>
#include <signal.h>
#include <string>

namespace talvenor {
namespace {

// ---- the events' meaning, on a clock of the test's own ----

struct Step
{
    char what; // 'i' idled, 'r' resumed, '?' the answer at `at` is `idle`
    int64_t at;
    uint32_t idle = 0;
};

TEST(IdleNotificationTracker, EventsToTimeSinceInput)
{
    constexpr uint32_t T = 1000;
    const std::vector<std::vector<Step>> stories = {
        // Before any event the last input is at most T ago: the time since the start, then T
        // however long the compositor takes to say "idle".
        {{'?', 0, 0}, {'?', 400, 400}, {'?', 1000, 1000}, {'?', 5000, 1000}},
        // "idle" T after the last input: from then on it grows from T with the clock.
        {{'i', 1000}, {'?', 1000, 1000}, {'?', 1500, 1500}, {'?', 61000, 61000}},
        // Input: back to the time since it, at most T again.
        {{'i', 1000}, {'r', 70000}, {'?', 70000, 0}, {'?', 70300, 300}, {'?', 90000, 1000}},
        // A second "idle" without input between keeps the first.
        {{'i', 1000}, {'i', 3000}, {'?', 61000, 61000}},
        // A "resumed" with no "idle" before it is still input.
        {{'?', 800, 800}, {'r', 900}, {'?', 950, 50}},
        // A clock read before the event counts as the event's own time.
        {{'r', 500}, {'?', 400, 0}, {'i', 2000}, {'?', 1900, 1000}},
        // Beyond 32 bits: as long as the check can count.
        {{'i', 0}, {'?', int64_t{1} << 33, UINT32_MAX}},
    };
    for (size_t s = 0; s < stories.size(); ++s) {
        IdleNotificationTracker tracker(T, 0);
        for (const Step& step : stories[s]) {
            if (step.what == 'i')
                tracker.idled(step.at);
            else if (step.what == 'r')
                tracker.resumed(step.at);
            else
                EXPECT_EQ(tracker.idleMilliseconds(step.at), step.idle)
                    << "story " << s << " at " << step.at;
        }
    }
}

// Runs the event loop (where the source reads its events) for ms milliseconds.
void runEventsFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

// Runs the event loop until done() or ms milliseconds have passed; done()'s last value.
bool runEventsUntil(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

// ---- the protocols, against the tests' own compositor ----

// WAYLAND_DISPLAY names the given compositor while this lives.
class TalkingTo
{
public:
    explicit TalkingTo(const testing::FakeCompositor& compositor)
        : m_saved(qgetenv("WAYLAND_DISPLAY")), m_had(qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
    {
        qputenv("WAYLAND_DISPLAY", QByteArray::fromStdString(compositor.socketPath()));
    }
    ~TalkingTo()
    {
        if (m_had)
            qputenv("WAYLAND_DISPLAY", m_saved);
        else
            qunsetenv("WAYLAND_DISPLAY");
    }
    TalkingTo(const TalkingTo&) = delete;
    TalkingTo& operator=(const TalkingTo&) = delete;

private:
    QByteArray m_saved;
    bool m_had;
};

TEST(WaylandIdleProtocols, TheNewestOfferedProtocolOnTheSeatElseNothing)
{
    using Offer = testing::FakeCompositor::Offer;
    struct Case
    {
        Offer offer;
        std::optional<WaylandIdleProtocol> chosen; // nullopt: no source
    };
    const Case cases[] = {
        {{true, true, true}, WaylandIdleProtocol::ExtIdleNotify},
        {{true, true, false}, WaylandIdleProtocol::ExtIdleNotify},
        {{true, false, true}, WaylandIdleProtocol::KdeIdle},
        {{true, false, false}, std::nullopt},
        {{false, true, true}, std::nullopt}, // no seat to be idle on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "seat " << c.offer.seat << " ext "
                                          << c.offer.extIdleNotify << " kde " << c.offer.kdeIdle);
        testing::FakeCompositor compositor(c.offer);
        TalkingTo talking(compositor);
        auto source = makeWaylandIdleSource();
        if (!c.chosen) {
            EXPECT_EQ(source, nullptr);
            continue;
        }
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->protocol(), *c.chosen);
        // One notification of that protocol, none of the other, for the source's timeout.
        const bool ext = *c.chosen == WaylandIdleProtocol::ExtIdleNotify;
        EXPECT_EQ(compositor.extNotifications(), ext ? 1 : 0);
        EXPECT_EQ(compositor.kdeTimeouts(), ext ? 0 : 1);
        EXPECT_EQ(compositor.lastTimeoutMs(), kWaylandIdleResolutionMs);
        // Handed back when the source goes.
        source.reset();
        EXPECT_TRUE(runEventsUntil(
            [&] { return compositor.extNotifications() + compositor.kdeTimeouts() == 0; }, 2000));
    }
}

TEST(WaylandIdleProtocols, IdleAndResumedMoveTheAnswer)
{
    for (const bool ext : {true, false}) {
        SCOPED_TRACE(ext ? "ext-idle-notify-v1" : "org_kde_kwin_idle");
        testing::FakeCompositor compositor({true, ext, !ext});
        TalkingTo talking(compositor);
        auto source = makeWaylandIdleSource();
        ASSERT_NE(source, nullptr);

        // No word from the compositor: input at most a second ago.
        QThread::msleep(1200);
        EXPECT_EQ(source->idleMilliseconds(), kWaylandIdleResolutionMs);
        compositor.sendIdle();
        QThread::msleep(500);
        const uint32_t idle = source->idleMilliseconds().value_or(0);
        EXPECT_GE(idle, kWaylandIdleResolutionMs);
        EXPECT_LT(idle, kWaylandIdleResolutionMs + 500);
        QThread::msleep(400);
        EXPECT_GE(source->idleMilliseconds().value_or(0), idle + 350);
        compositor.sendResumed();
        QThread::msleep(50);
        EXPECT_LT(source->idleMilliseconds().value_or(UINT32_MAX), 500u);
    }
}

// ---- against sway ----

// The interfaces the compositor announces, asked over a connection of the test's own.
std::set<std::string> announcedInterfaces()
{
    std::set<std::string> names;
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return names;
    wl_registry* registry = wl_display_get_registry(display);
    static constexpr wl_registry_listener listener{
        [](void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
            static_cast<std::set<std::string>*>(data)->insert(interface);
        },
        [](void*, wl_registry*, uint32_t) {}};
    wl_registry_add_listener(registry, &listener, &names);
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return names;
}

// A key typed by another client: wtype's virtual keyboard on the compositor's seat.
void typeAsAnotherClient()
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("wtype"), {QStringLiteral("k")}), 0);
}

// Types a key every 300 ms for ms milliseconds; the largest answer of source meanwhile.
uint32_t largestAnswerWhileTyping(IdleSource& source, int ms)
{
    uint32_t largest = 0;
    QElapsedTimer typing;
    typing.start();
    while (typing.elapsed() < ms) {
        typeAsAnotherClient();
        runEventsFor(300);
        const std::optional<uint32_t> idle = source.idleMilliseconds();
        EXPECT_TRUE(idle.has_value());
        largest = std::max(largest, idle.value_or(0));
    }
    return largest;
}

TEST(WaylandIdle, TheDesktopSourceIsTheCompositorsNewestProtocol)
{
    ASSERT_TRUE(QGuiApplication::platformName().startsWith(QStringLiteral("wayland")));
    auto source = makeDesktopIdleSource();
    // The compositor's count, not the fallback that only sees this program's input.
    auto* wayland = dynamic_cast<WaylandIdleSource*>(source.get());
    ASSERT_NE(wayland, nullptr);
    const std::set<std::string> offered = announcedInterfaces();
    ASSERT_TRUE(offered.count("ext_idle_notifier_v1") || offered.count("org_kde_kwin_idle"));
    EXPECT_EQ(wayland->protocol(), offered.count("ext_idle_notifier_v1")
                                       ? WaylandIdleProtocol::ExtIdleNotify
                                       : WaylandIdleProtocol::KdeIdle);
}

TEST(WaylandIdle, SilenceGrowsTheAnswerAndAnotherClientsKeysKeepItLow)
{
    auto source = makeWaylandIdleSource();
    ASSERT_NE(source, nullptr);

    runEventsFor(3000);
    const std::optional<uint32_t> silent = source->idleMilliseconds();
    ASSERT_TRUE(silent.has_value());
    EXPECT_GE(*silent, 2000u);
    runEventsFor(1000);
    const std::optional<uint32_t> later = source->idleMilliseconds();
    ASSERT_TRUE(later.has_value());
    EXPECT_GE(*later, *silent + 900);

    typeAsAnotherClient();
    EXPECT_TRUE(runEventsUntil(
        [&] { return source->idleMilliseconds().value_or(UINT32_MAX) < *silent; }, 3000))
        << "a key typed in another client did not count as input";
    // Four seconds of typing: without the keys the answer would pass 4000.
    EXPECT_LT(largestAnswerWhileTyping(*source, 4000), 2000u);

    // Read by the queries alone, without the event loop, the answer still follows. Events
    // count from when they are read: the "idle" that came during the sleep counts from the
    // first query after it.
    QThread::msleep(2500);
    const std::optional<uint32_t> slept = source->idleMilliseconds();
    ASSERT_TRUE(slept.has_value());
    EXPECT_GE(*slept, kWaylandIdleResolutionMs);
    QThread::msleep(1000);
    EXPECT_GE(source->idleMilliseconds().value_or(0), *slept + 900);
    typeAsAnotherClient();
    QThread::msleep(300);
    EXPECT_LT(source->idleMilliseconds().value_or(UINT32_MAX), kWaylandIdleResolutionMs);
}

// The real source with its answers moved ahead, so the idle lock's minute passes in seconds.
class Ahead final : public IdleSource
{
public:
    Ahead(IdleSource& real, uint32_t ms) : m_real(real), m_ms(ms) {}
    std::optional<uint32_t> idleMilliseconds() override
    {
        const std::optional<uint32_t> idle = m_real.idleMilliseconds();
        return idle ? std::optional<uint32_t>(*idle + m_ms) : std::nullopt;
    }

private:
    IdleSource& m_real;
    uint32_t m_ms;
};

TEST(WaylandIdle, TheIdleLockComesAfterSilenceOnly)
{
    auto real = makeWaylandIdleSource();
    ASSERT_NE(real, nullptr);
    constexpr uint32_t kSilenceMs = 3000;
    Ahead source(*real, IdleLock::kIdleLimitMilliseconds - kSilenceMs);
    IdleLock lock(&source);
    QSignalSpy locked(&lock, &IdleLock::idleLimitReached);

    // Another client's keys keep the window unlocked, though this program sees no input.
    typeAsAnotherClient();
    largestAnswerWhileTyping(source, 5000);
    EXPECT_EQ(locked.count(), 0);

    QElapsedTimer silence;
    silence.start();
    ASSERT_TRUE(runEventsUntil([&] { return locked.count() > 0; }, 10000))
        << "no lock after 10 s without input";
    EXPECT_GE(silence.elapsed(), qint64{kSilenceMs} - 500);
    runEventsFor(1500);
    EXPECT_EQ(locked.count(), 1); // once per input-free stretch
}

TEST(WaylandIdle, ACompositorThatEndsLeavesTheCountToTheProgram)
{
    const int pid = qEnvironmentVariableIntValue("TALVENOR_TEST_COMPOSITOR_PID");
    ASSERT_GT(pid, 0) << "wayland_idle.sh sets the compositor's process id";
    auto source = makeWaylandIdleSource();
    ASSERT_NE(source, nullptr);
    runEventsFor(1500); // idle by now: a stale answer would keep growing
    ASSERT_TRUE(source->idleMilliseconds().has_value());

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_TRUE(runEventsUntil([&] { return !source->idleMilliseconds().has_value(); }, 5000))
        << "the source still answers for a compositor that ended";
    // And stays so: the idle lock then counts the program's own input.
    runEventsFor(300);
    EXPECT_EQ(source->idleMilliseconds(), std::nullopt);
}

} // namespace
} // namespace talvenor

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
