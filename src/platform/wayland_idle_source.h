// The desktop's idle time from a Wayland compositor's idle notification, for desktops that
// answer no D-Bus idle query (sway and the other wlroots desktops): ext-idle-notify-v1, else
// KDE's org_kde_kwin_idle, over a wl_display connection of its own. Linux only.
#pragma once

#include "platform/services.h"

#include <cstdint>
#include <memory>

namespace talvenor {

// The timeout of the notification the source registers: the compositor says "idle" after
// this long without input on the seat and "resumed" at the next input. It bounds how far
// the answer can be off while input goes on; a second matches the idle lock's tick.
constexpr uint32_t kWaylandIdleResolutionMs = 1000;

// What an idle notification of timeout T tells about the time since the last input, with
// times in milliseconds on one steady clock. Until an "idled" event the last input is at most
// T ago, and no earlier than the last "resumed" (or the start): the answer is the smaller of
// the two, the latest the input can have been, so the lock never comes later for the
// rounding. After "idled" the last input was T before it, and the answer grows from T.
class IdleNotificationTracker
{
public:
    // startMs: when the notification was registered (the compositor's count starts there).
    IdleNotificationTracker(uint32_t timeoutMs, int64_t startMs)
        : m_timeout(timeoutMs), m_since(startMs)
    {
    }

    // The compositor said "idle" at atMs. A second one without a "resumed" between keeps
    // the first: the input-free stretch began before it.
    void idled(int64_t atMs)
    {
        if (!m_idle) {
            m_idle = true;
            m_since = atMs;
        }
    }
    // The compositor said "resumed" (input came) at atMs.
    void resumed(int64_t atMs)
    {
        m_idle = false;
        m_since = atMs;
    }

    // Milliseconds since the last input as of nowMs; a clock read before the event counts
    // as the event's own time; at most UINT32_MAX.
    uint32_t idleMilliseconds(int64_t nowMs) const
    {
        const int64_t elapsed = nowMs > m_since ? nowMs - m_since : 0;
        const int64_t idle =
            m_idle ? elapsed + m_timeout : (elapsed < m_timeout ? elapsed : int64_t{m_timeout});
        return idle > int64_t{UINT32_MAX} ? UINT32_MAX : static_cast<uint32_t>(idle);
    }

private:
    int64_t m_timeout;
    int64_t m_since; // idle: when "idled" came; else when input last resumed (or the start)
    bool m_idle = false;
};

// The protocols, in the order they are asked for.
enum class WaylandIdleProtocol { ExtIdleNotify, KdeIdle };

// An idle source over the compositor's idle notification. Its answer is nullopt once the
// connection fails (the compositor ended or broke it): the caller then counts the program's
// own input. Events are read as they arrive while the Qt event loop runs, and before every
// answer, without ever waiting on the compositor; each counts from when it is read, so an
// "idle" that comes while the thread is busy elsewhere counts from its end (the answer is
// then short by that time, never long).
class WaylandIdleSource : public IdleSource
{
public:
    virtual WaylandIdleProtocol protocol() const = 0;
};

// Connects to the session's compositor (WAYLAND_DISPLAY, else "wayland-0") and registers a
// notification of kWaylandIdleResolutionMs on its first seat: by ext-idle-notify-v1 where
// the compositor offers it, else org_kde_kwin_idle. nullptr when there is no compositor, no
// seat or neither protocol. Needs a QCoreApplication for reading events as they come.
std::unique_ptr<WaylandIdleSource> makeWaylandIdleSource();

} // namespace talvenor
