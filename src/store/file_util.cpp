// File-system steps of the store over POSIX calls on Unix and the wide-character file API
// on Windows. Qt's file classes are avoided here because they neither create files
// exclusively with chosen rights nor flush folders.
#include "store/file_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace talvenor::fileutil {

#ifdef _WIN32

namespace {
std::wstring wide(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}
} // namespace

bool createNewFile(const QString& path)
{
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

bool touchFile(const QString& path)
{
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

bool writeNewFile(const QString& path, const QByteArray& bytes)
{
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    qsizetype done = 0;
    while (ok && done < bytes.size()) {
        DWORD chunk = static_cast<DWORD>(qMin<qsizetype>(bytes.size() - done, 1 << 30));
        DWORD written = 0;
        ok = WriteFile(h, bytes.constData() + done, chunk, &written, nullptr) && written > 0;
        done += written;
    }
    ok = ok && FlushFileBuffers(h);
    CloseHandle(h);
    if (!ok)
        DeleteFileW(wide(path).c_str());
    return ok;
}

bool flushFile(const QString& path)
{
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool ok = FlushFileBuffers(h);
    CloseHandle(h);
    return ok;
}

bool flushFolder(const QString&)
{
    return true; // MOVEFILE_WRITE_THROUGH below makes the rename durable
}

bool replaceFile(const QString& from, const QString& to)
{
    return MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

bool renameNoReplace(const QString& from, const QString& to)
{
    return MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_WRITE_THROUGH);
}

bool removeFile(const QString& path)
{
    return DeleteFileW(wide(path).c_str());
}

bool entryExists(const QString& path)
{
    return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isRegularFile(const QString& path)
{
    DWORD a = GetFileAttributesW(wide(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool restrictToOwner(const QString&)
{
    return true;
}

#else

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
    int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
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
    bool ok = writeAll(fd, bytes.constData(), bytes.size()) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok)
        ::unlink(name.constData());
    return ok;
}

bool flushFile(const QString& path)
{
    int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool flushFolder(const QString& folder)
{
    int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Some file systems refuse fsync on a folder; the rename itself has still happened.
    bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    ::close(fd);
    return ok;
}

bool replaceFile(const QString& from, const QString& to)
{
    return ::rename(native(from).constData(), native(to).constData()) == 0;
}

bool renameNoReplace(const QString& from, const QString& to)
{
    const QByteArray a = native(from);
    const QByteArray b = native(to);
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
#endif
    // A hard link is created only where no entry of that name exists; then the
    // temporary name goes. Both names point at the complete file in between.
    if (::link(a.constData(), b.constData()) != 0)
        return false;
    ::unlink(a.constData());
    return true;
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

bool isRegularFile(const QString& path)
{
    struct stat st;
    return ::stat(native(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool restrictToOwner(const QString& path)
{
    return ::chmod(native(path).constData(), 0600) == 0;
}

#endif

DbResult lastFileFailure(const QString& what)
{
#ifdef _WIN32
    const int error = int(GetLastError());
    const QString reason = QStringLiteral("system error %1").arg(error);
#else
    const int error = errno;
    const QString reason = QString::fromLocal8Bit(std::strerror(error));
#endif
    return DbResult::failure(failureKindOfSystemError(error),
                             error ? QStringLiteral("%1: %2").arg(what, reason) : what);
}

void setStepRefusedError()
{
#ifdef _WIN32
    SetLastError(ERROR_WRITE_FAULT);
#else
    errno = EIO;
#endif
}

} // namespace talvenor::fileutil
