// Small file-system steps the store builds its safe replacements from: exclusive creation
// with owner-only rights, flushing a file or a folder to disk, and the two kinds of
// rename (over a target, or only where no target exists). Internal to store/.
#pragma once

#include "store/database.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace talvenor::fileutil {

// Creates a new, empty file readable and writable by its owner only (0600 on Unix);
// fails when anything of that name exists (a symbolic link is not followed).
bool createNewFile(const QString& path);
// Creates path (0600) when missing, without truncating an existing file; fails, creating
// nothing, when path is a symbolic link.
bool touchFile(const QString& path);
// Writes bytes into the new file path (created as createNewFile does) and flushes it.
// On failure the partial file is removed.
bool writeNewFile(const QString& path, const QByteArray& bytes);
// Flushes a file's contents to the disk.
bool flushFile(const QString& path);
// Flushes a folder's entries (a rename inside it) to the disk; true where the platform
// has no such operation.
bool flushFolder(const QString& folder);
// Renames from over to in one atomic step, replacing an existing file to.
bool replaceFile(const QString& from, const QString& to);
// Renames from to to only when nothing named to exists; never replaces anything.
bool renameNoReplace(const QString& from, const QString& to);
// Removes one file (not a folder); true when it was removed.
bool removeFile(const QString& path);
// True when anything (file, folder, link, even a dangling one) is named path.
bool entryExists(const QString& path);
// True when path itself is a symbolic link (on Windows: any reparse point), dangling or not.
bool isSymbolicLink(const QString& path);
// True when path is a regular file (after following links).
bool isRegularFile(const QString& path);
// Which file path names now, after following links (device and inode; on Windows volume
// serial and file index): equal identities are one file, so a file replaced under the same
// name (a rename over it) reads as another. nullopt when path names nothing readable.
struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> fileIdentity(const QString& path);
// Takes every right of group and others from the regular file path (a symbolic link is not
// followed, and fails); the owner keeps read and write. True when the file is now the
// owner's alone; wasWider, when given, tells whether group or others had a right to it.
// True elsewhere than on Unix.
bool restrictToOwner(const QString& path, bool* wasWider = nullptr);

// Test seam: called with each step below as it ends ("write" and "flush" for writeNewFile,
// "flush" for flushFile, "rename" for both renames with from and to, "flush-folder"), in
// order, with ok false for a step that failed. Empty for none; set before any file work.
using FileStepObserver =
    std::function<void(const char* step, const QString& path, const QString& to, bool ok)>;
void setFileStepObserverForTests(FileStepObserver observer);

namespace detail {
// For the platform files: tells the test observer, if any, that step ended; returns ok.
bool observed(const char* step, const QString& path, bool ok, const QString& to = QString());
} // namespace detail

// The failure of the file step that failed just now: what, followed by the system's reason
// (errno text on Unix, the last error's number on Windows), its kind from the system's error
// number. Call it right after the failed step, before anything else can change the error.
DbResult lastFileFailure(const QString& what);
// Sets the system's error as a failed write would (EIO), for a step a test made fail.
void setStepRefusedError();

} // namespace talvenor::fileutil
