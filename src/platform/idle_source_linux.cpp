// The desktop's idle time on Linux, chosen here and only here: in a Wayland session the
// session's D-Bus idle query where the desktop offers one, else the compositor's idle
// notification; on an X11 desktop the X screen saver extension, which counts keyboard and
// mouse input anywhere on it; else the program's own input.
#include "platform/dbus_idle_source.h"
#include "platform/desktop_services.h"
#include "platform/wayland_idle_source.h"

#include <QDBusConnection>
#include <QGuiApplication>

#ifdef TALVENOR_HAVE_XSS
// After the Qt headers: Xlib defines macros (None, KeyPress, Bool) that clash with Qt names.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#endif

namespace talvenor {

#ifdef TALVENOR_HAVE_XSS
namespace {

// A connection of its own to the X server, so nothing depends on how Qt reaches it.
class X11IdleSource final : public IdleSource
{
public:
    X11IdleSource(Display* display, XScreenSaverInfo* info) : m_display(display), m_info(info) {}
    ~X11IdleSource() override
    {
        XFree(m_info);
        XCloseDisplay(m_display);
    }
    X11IdleSource(const X11IdleSource&) = delete;
    X11IdleSource& operator=(const X11IdleSource&) = delete;

    std::optional<uint32_t> idleMilliseconds() override
    {
        if (!XScreenSaverQueryInfo(m_display, DefaultRootWindow(m_display), m_info))
            return std::nullopt;
        const unsigned long idle = m_info->idle;
        return idle > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<uint32_t>(idle);
    }

private:
    Display* m_display;
    XScreenSaverInfo* m_info;
};

std::unique_ptr<IdleSource> makeX11IdleSource()
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        return nullptr;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    int eventBase = 0;
    int errorBase = 0;
    XScreenSaverInfo* info = nullptr;
    if (XScreenSaverQueryExtension(display, &eventBase, &errorBase))
        info = XScreenSaverAllocInfo();
    if (!info) {
        XCloseDisplay(display);
        return nullptr;
    }
    return std::make_unique<X11IdleSource>(display, info);
}

} // namespace
#endif

std::unique_ptr<IdleSource> makeDesktopIdleSource()
{
    // The offscreen and minimal platforms have no desktop to ask.
    const QString platform = QGuiApplication::platformName();
    const bool x11 = platform == QStringLiteral("xcb");
    // A Wayland session: the program speaks Wayland, or X11 to the session's Xwayland
    // (WAYLAND_DISPLAY is set). Xwayland's screen saver extension sees only the input that
    // reaches X11 windows, so a user typing in a Wayland window would look idle to it: the
    // session's own count comes first there too.
    const bool waylandSession = platform.startsWith(QStringLiteral("wayland")) ||
                                (x11 && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
    if (waylandSession) {
        if (auto dbus = makeDBusIdleSource(QDBusConnection::sessionBus()))
            return dbus;
        if (auto compositor = makeWaylandIdleSource())
            return compositor;
    }
#ifdef TALVENOR_HAVE_XSS
    if (auto xss = makeX11IdleSource())
        return xss;
#endif
    if (x11 && !waylandSession) {
        if (auto dbus = makeDBusIdleSource(QDBusConnection::sessionBus()))
            return dbus;
    }
    return std::make_unique<OwnInputIdleSource>();
}

} // namespace talvenor
