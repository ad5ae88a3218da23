// The instance mutex on Linux: an exclusive flock on a lock file in the user's runtime
// folder, and the activation socket beside it. The kernel drops a flock when its process
// ends, so a copy that crashed or was killed never blocks the next start.
#include "platform/instance_guard.h"

#include <QDir>
#include <QFile>
#include <QObject>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace talvenor {

namespace {
// A folder this user alone can reach: the lock and the socket live there.
bool isPrivateFolder(const QString& path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}
} // namespace

QString instanceRuntimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime))
        return QDir::cleanPath(runtime);
    const QString fallback =
        QDir::tempPath() + QStringLiteral("/talvenor-") + QString::number(::geteuid());
    ::mkdir(QFile::encodeName(fallback).constData(), 0700);
    return isPrivateFolder(fallback) ? fallback : QString();
}

InstanceGuard::InstanceGuard(const QString& name) : m_name(name) {}

InstanceGuard::~InstanceGuard()
{
    m_server.reset();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

InstanceGuard::Claim InstanceGuard::claim()
{
    if (m_lockFd >= 0)
        return Claim::First;
    const QString folder = instanceRuntimeFolder();
    if (folder.isEmpty())
        return Claim::Unavailable;
    const QByteArray path =
        QFile::encodeName(folder + QLatin1Char('/') + m_name + QStringLiteral(".lock"));
    // Close-on-exec: a child process must never keep the mutex alive after we end.
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Claim::Unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        m_lockFd = fd;
        return Claim::First;
    }
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? Claim::AnotherRunning : Claim::Unavailable;
}

bool InstanceGuard::holdsMutex() const
{
    return m_lockFd >= 0;
}

QString InstanceGuard::serverName() const
{
    const QString folder = instanceRuntimeFolder();
    return folder.isEmpty() ? QString()
                            : folder + QLatin1Char('/') + m_name + QStringLiteral(".socket");
}

void raiseWindowByHandle(quintptr) {}

} // namespace talvenor
