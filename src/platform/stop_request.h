// Requests to stop the process from outside (on Linux SIGTERM and SIGHUP: a shutdown, a
// closed terminal, `kill`), turned into a call on the user-interface thread so that the
// window can store a pending edit before the program ends.
#pragma once

#include <functional>
#include <memory>

namespace talvenor {

class StopRequestWatch
{
public:
    // Starts watching; onStop runs in the event loop of the current thread, once per
    // request. At most one watch may exist at a time. Needs a QCoreApplication.
    explicit StopRequestWatch(std::function<void()> onStop);
    // Stops watching and puts the signals' previous handling back.
    ~StopRequestWatch();
    StopRequestWatch(const StopRequestWatch&) = delete;
    StopRequestWatch& operator=(const StopRequestWatch&) = delete;

    // Whether the requests are watched on this platform (false where they arrive otherwise).
    bool isWatching() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace talvenor
