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

namespace {
FileStepObserver& observer()
{
    static FileStepObserver o;
    return o;
}

// Tells the test observer, if any, that step ended; returns ok.
bool observed(const char* step, const QString& path, bool ok, const QString& to = QString())
{
    if (observer())
        observer()(step, path, to, ok);
    return ok;
}
} // namespace

void setFileStepObserverForTests(FileStepObserver o)
{
    observer() = std::move(o);
}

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
    observed("write", path, ok);
    ok = observed("flush", path, ok && FlushFileBuffers(h));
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
    return observed("flush", path, ok);
}

bool flushFolder(const QString& folder)
{
    return observed("flush-folder", folder, true); // MOVEFILE_WRITE_THROUGH makes it durable
}

bool replaceFile(const QString& from, const QString& to)
{
    return observed("rename", from,
                    MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH),
                    to);
}

bool renameNoReplace(const QString& from, const QString& to)
{
    return observed("rename", from,
                    MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_WRITE_THROUGH), to);
}

bool removeFile(const QString& path)
{
    return DeleteFileW(wide(path).c_str());
}

bool entryExists(const QString& path)
{
    return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isSymbolicLink(const QString& path)
{
    const DWORD a = GetFileAttributesW(wide(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool isRegularFile(const QString& path)
{
    DWORD a = GetFileAttributesW(wide(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool restrictToOwner(const QString&, bool* wasWider)
{
    if (wasWider)
        *wasWider = false;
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
