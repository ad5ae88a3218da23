// The file-system steps of the store over the wide-character file API. Qt's file classes
// are avoided here because they do not create files exclusively. The two renames are in
// file_replace_win.cpp, which the checks under Wine compile as well.
#include "store/file_util.h"

#include "store/file_replace_win.h"

#include <QDir>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace talvenor::fileutil {

using detail::observed;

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

// CREATE_NEW fails when any entry of that name exists, so an existing file is never opened or
// truncated. Share mode 0 keeps others from opening the file until it is closed.
bool writeNewFile(const QString& path, const QByteArray& bytes)
{
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    qsizetype done = 0;
    // WriteFile takes a DWORD count, so the bytes go out in chunks of at most 1 GiB: 3 GiB takes
    // three calls. A call that writes zero bytes counts as a failure, which keeps the loop from
    // spinning.
    while (ok && done < bytes.size()) {
        DWORD chunk = static_cast<DWORD>(qMin<qsizetype>(bytes.size() - done, 1 << 30));
        DWORD written = 0;
        ok = WriteFile(h, bytes.constData() + done, chunk, &written, nullptr) && written > 0;
        done += written;
    }
    // The write step's result is reported but not returned; a failed write still reaches the flush
    // step, which then reports false.
    observed("write", path, ok);
    ok = observed("flush", path, ok && FlushFileBuffers(h));
    CloseHandle(h);
    // Deleted only after CloseHandle: the handle was opened with share mode 0, so a delete while
    // it is open would be refused.
    if (!ok)
        DeleteFileW(wide(path).c_str());
    return ok;
}

bool flushFile(const QString& path)
{
    // FlushFileBuffers needs a handle with write access, so the file is opened for writing though
    // nothing is written.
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
    // Still reported, so a test observer sees the same steps in the same order as on Unix.
    return observed("flush-folder", folder, true); // MOVEFILE_WRITE_THROUGH makes it durable
}

bool replaceFile(const QString& from, const QString& to)
{
    return observed("rename", from, win::replaceFile(wide(from), wide(to)), to);
}

bool renameNoReplace(const QString& from, const QString& to)
{
    return observed("rename", from, win::renameNoReplace(wide(from), wide(to)), to);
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
    // Any reparse point counts, so a junction also reads as a link.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool isRegularFile(const QString& path)
{
    DWORD a = GetFileAttributesW(wide(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<FileIdentity> fileIdentity(const QString& path)
{
    // No access asked: the identity can be read even while others hold the file.
    HANDLE h =
        CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!ok)
        return std::nullopt;
    // The 64-bit file index is rebuilt from its two halves: the high word is shifted up by 32 and
    // joined with the low word.
    return FileIdentity{quint64(info.dwVolumeSerialNumber),
                        (quint64(info.nFileIndexHigh) << 32) | quint64(info.nFileIndexLow)};
}

// No rights are changed here. wasWider is always false, so makeDataFileOwnerOnly returns false on
// Windows and the user is never told.
bool restrictToOwner(const QString&, bool* wasWider)
{
    if (wasWider)
        *wasWider = false;
    return true;
}

DbResult lastFileFailure(const QString& what)
{
    // Read first, before any other call can change the last error. An error of 0 leaves only what
    // in the message.
    const int error = int(GetLastError());
    const QString reason = QStringLiteral("system error %1").arg(error);
    return DbResult::failure(failureKindOfSystemError(error),
                             error ? QStringLiteral("%1: %2").arg(what, reason) : what);
}

void setStepRefusedError()
{
    SetLastError(ERROR_WRITE_FAULT);
}

} // namespace talvenor::fileutil
