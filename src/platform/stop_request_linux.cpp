// SIGTERM and SIGHUP through a self-pipe: the handler only writes one byte (write(2) is
// async-signal-safe); a socket notifier on the pipe's other end runs the callback in the
// event loop, where saving is safe.
#include "platform/stop_request.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace talvenor {

namespace {

int g_writeEnd = -1; // read by the signal handler only

extern "C" void onStopSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    if (g_writeEnd >= 0)
        (void)!write(g_writeEnd, &byte, 1);
    errno = saved;
}

constexpr int kSignals[] = {SIGTERM, SIGHUP};

} // namespace

struct StopRequestWatch::Impl
{
    int fds[2] = {-1, -1};
    struct sigaction previous[2] = {};
    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void()> onStop;
    bool watching = false;
};

StopRequestWatch::StopRequestWatch(std::function<void()> onStop) : m_impl(std::make_unique<Impl>())
{
    m_impl->onStop = std::move(onStop);
    if (pipe2(m_impl->fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // no watch: the signals keep their default handling
    g_writeEnd = m_impl->fds[1];
    m_impl->notifier = std::make_unique<QSocketNotifier>(m_impl->fds[0], QSocketNotifier::Read);
    Impl* impl = m_impl.get();
    QObject::connect(impl->notifier.get(), &QSocketNotifier::activated, [impl] {
        char buffer[64];
        while (read(impl->fds[0], buffer, sizeof buffer) > 0) {
        }
        if (impl->onStop)
            impl->onStop();
    });
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 2; ++i)
        sigaction(kSignals[i], &action, &m_impl->previous[i]);
    m_impl->watching = true;
}

StopRequestWatch::~StopRequestWatch()
{
    if (m_impl->watching) {
        for (int i = 0; i < 2; ++i)
            sigaction(kSignals[i], &m_impl->previous[i], nullptr);
    }
    g_writeEnd = -1;
    m_impl->notifier.reset();
    for (int fd : m_impl->fds) {
        if (fd >= 0)
            close(fd);
    }
}

bool StopRequestWatch::isWatching() const
{
    return m_impl->watching;
}

} // namespace talvenor
