// The desktop's idle time on Linux, chosen here and only here: the X screen saver extension
// counts keyboard and mouse input anywhere on an X11 desktop; elsewhere (Wayland) the
// session's D-Bus idle query where the desktop offers one; else the program's own input.
#include "platform/dbus_idle_source.h"
#include "platform/desktop_services.h"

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
#ifdef TALVENOR_HAVE_XSS
    if (auto x11 = makeX11IdleSource())
        return x11;
#endif
    // The offscreen and minimal platforms have no desktop to ask.
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QStringLiteral("wayland")) || platform == QStringLiteral("xcb")) {
        if (auto dbus = makeDBusIdleSource(QDBusConnection::sessionBus()))
            return dbus;
    }
    return std::make_unique<OwnInputIdleSource>();
}

} // namespace talvenor
