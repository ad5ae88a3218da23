// The activation channel on Linux: a Unix stream socket in the user's private runtime
// folder. The first copy listens and watches it from the event loop; a second copy
// connects, writes one line and ends. Plain sockets keep the network library out of start-up.
#include "platform/instance_guard.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace talvenor {

namespace {

// Fills addr with path; false when the path does not fit a socket address.
bool socketAddress(const QString& path, sockaddr_un& addr)
{
    const QByteArray encoded = QFile::encodeName(path);
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (encoded.isEmpty() || size_t(encoded.size()) >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, encoded.constData(), size_t(encoded.size()));
    return true;
}

// The listening socket and the connections it accepted, each read from the event loop
// until its request has come; closing the object closes them all.
class ActivationListener final : public QObject
{
public:
    ActivationListener(int fd, std::function<void()> onActivate)
        : m_fd(fd), m_onActivate(std::move(onActivate)), m_notifier(fd, QSocketNotifier::Read)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] { acceptPending(); });
    }
    ~ActivationListener() override { ::close(m_fd); }

private:
    void acceptPending()
    {
        while (true) {
            const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (client < 0)
                return; // EAGAIN: nothing more waiting
            auto* notifier = new QSocketNotifier(client, QSocketNotifier::Read, this);
            auto request = std::make_shared<QByteArray>();
            connect(notifier, &QSocketNotifier::activated, this, [this, notifier, client, request] {
                char buffer[64];
                const ssize_t n = ::read(client, buffer, sizeof buffer);
                if (n > 0 && request->size() < 256) {
                    request->append(buffer, qsizetype(n));
                    if (!request->contains("activate"))
                        return; // the rest of the line is still on its way
                } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                    return;
                }
                // The request is complete, or the peer closed or misbehaved: done with it.
                notifier->setEnabled(false);
                notifier->deleteLater();
                ::close(client);
                if (request->contains("activate") && m_onActivate)
                    m_onActivate();
            });
        }
    }

    int m_fd;
    std::function<void()> m_onActivate;
    QSocketNotifier m_notifier;
};

} // namespace

bool InstanceGuard::listen(std::function<void()> onActivate)
{
    if (!holdsMutex())
        return false;
    sockaddr_un addr;
    const QString name = serverName();
    if (name.isEmpty() || !socketAddress(name, addr))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Holding the mutex makes any socket of that name a leftover of a killed copy. The
    // folder is this user's alone; the socket itself is made for the owner only too.
    ::unlink(addr.sun_path);
    const mode_t oldMask = ::umask(0177);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::umask(oldMask);
    if (!bound || ::listen(fd, 8) != 0) {
        ::close(fd);
        return false;
    }
    m_server = std::make_unique<ActivationListener>(fd, std::move(onActivate));
    return true;
}

bool InstanceGuard::sendActivation(int timeoutMs)
{
    sockaddr_un addr;
    const QString name = serverName();
    if (name.isEmpty() || !socketAddress(name, addr))
        return false;
    QDeadlineTimer deadline(timeoutMs);
    // The running copy may have taken the mutex a moment ago and not be listening yet.
    while (true) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
            const size_t length = std::strlen(kActivateRequest);
            const bool sent = ::send(fd, kActivateRequest, length, MSG_NOSIGNAL) == ssize_t(length);
            ::close(fd);
            return sent;
        }
        ::close(fd);
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
}

} // namespace talvenor
