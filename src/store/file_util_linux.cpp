// The file-system steps of the store over POSIX calls. Qt's file classes are avoided here
// because they neither create files exclusively with chosen rights nor flush folders.
#include "store/file_util.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace talvenor::fileutil {

using detail::observed;

namespace {
QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// write(2) until done, retrying interrupted and short writes.
bool writeAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}
} // namespace

bool createNewFile(const QString& path)
{
    int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool touchFile(const QString& path)
{
    // A link of that name is never followed: it could make this create or open a file
    // anywhere the user may write.
    int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool writeNewFile(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = native(path);
    int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = observed("write", path, writeAll(fd, bytes.constData(), bytes.size()));
    ok = observed("flush", path, ok && ::fsync(fd) == 0);
    ok = (::close(fd) == 0) && ok;
    if (!ok)
        ::unlink(name.constData());
    return ok;
}

bool flushFile(const QString& path)
{
    int fd = ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return observed("flush", path, false);
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return observed("flush", path, ok);
}

bool flushFolder(const QString& folder)
{
    int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return observed("flush-folder", folder, false);
    // Some file systems refuse fsync on a folder; the rename itself has still happened.
    bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    ::close(fd);
    return observed("flush-folder", folder, ok);
}

bool replaceFile(const QString& from, const QString& to)
{
    return observed("rename", from, ::rename(native(from).constData(), native(to).constData()) == 0,
                    to);
}

bool renameNoReplace(const QString& from, const QString& to)
{
    const QByteArray a = native(from);
    const QByteArray b = native(to);
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return observed("rename", from, true, to);
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return observed("rename", from, false, to);
#endif
    // A hard link is created only where no entry of that name exists; then the
    // temporary name goes. Both names point at the complete file in between.
    if (::link(a.constData(), b.constData()) != 0)
        return observed("rename", from, false, to);
    ::unlink(a.constData());
    return observed("rename", from, true, to);
}

bool removeFile(const QString& path)
{
    return ::unlink(native(path).constData()) == 0;
}

bool entryExists(const QString& path)
{
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0;
}

bool isSymbolicLink(const QString& path)
{
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool isRegularFile(const QString& path)
{
    struct stat st;
    return ::stat(native(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<FileIdentity> fileIdentity(const QString& path)
{
    struct stat st;
    if (::stat(native(path).constData(), &st) != 0)
        return std::nullopt;
    return FileIdentity{quint64(st.st_dev), quint64(st.st_ino)};
}

bool restrictToOwner(const QString& path, bool* wasWider)
{
    if (wasWider)
        *wasWider = false;
    // Changed through the opened file, never through a link of that name.
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const mode_t others = S_IRWXG | S_IRWXO;
    if (ok && (st.st_mode & others)) {
        if (wasWider)
            *wasWider = true;
        ok = ::fchmod(fd, st.st_mode & (S_IRUSR | S_IWUSR)) == 0;
    }
    ::close(fd);
    return ok;
}

DbResult lastFileFailure(const QString& what)
{
    const int error = errno;
    const QString reason = QString::fromLocal8Bit(std::strerror(error));
    return DbResult::failure(failureKindOfSystemError(error),
                             error ? QStringLiteral("%1: %2").arg(what, reason) : what);
}

void setStepRefusedError()
{
    errno = EIO;
}

} // namespace talvenor::fileutil
