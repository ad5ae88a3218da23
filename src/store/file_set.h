// The data file, its lock file, backup and compaction target, and the folders they live in:
// their names, where the folders are, and the few attributes the program sets on them.
// The operations that replace these files are in file_ops.h, the look at a data file in
// data_file_check.h.
#pragma once

#include <QDate>
#include <QString>
#include <cstdint>
#include <optional>

namespace talvenor {

// Stored file names.
inline const QString kDataFileName = QStringLiteral("dovex.dll");
inline const QString kLockFileName = QStringLiteral("dovex.ldb");
inline const QString kCompactionFileName = QStringLiteral("Datay.tem");
inline const QString kBackupFileName = QStringLiteral("Datay.dll");
// A day's copy of the data file is named "Datay-YYYY-MM-DD.dll" (the local date of the first
// start that day). Stored format: the history reads the day back from the name.
inline const QString kDatedCopyPrefix = QStringLiteral("Datay-");
inline const QString kDatedCopySuffix = QStringLiteral(".dll");

struct FileSet
{
    QString programFolder;            // folder of the program file
    QString dataFolder;               // per-user folder of the backup
    QString dataFile() const;         // programFolder/dovex.dll
    QString lockFile() const;         // programFolder/dovex.ldb
    QString compactionTarget() const; // programFolder/Datay.tem
    QString backupFile() const;       // dataFolder/Datay.dll
    // dataFolder/Datay-YYYY-MM-DD.dll for day (which must be valid).
    QString datedCopyFile(const QDate& day) const;
};

// The day a dated copy's file name stands for: exactly "Datay-YYYY-MM-DD.dll" (letter case
// as written, four-digit year, two-digit month and day) naming a real date; nullopt for any
// other name, a similar one included ("Datay-2026-02-30.dll", "Datay-2026-1-5.dll").
std::optional<QDate> datedCopyDay(const QString& fileName);

// The folder of the running program file.
QString defaultProgramFolder();
// Linux: $XDG_DATA_HOME/Talvenor (default ~/.local/share/Talvenor), created (0700) when
// missing; Windows: USERPROFILE + "\Local Settings", never created.
QString defaultDataFolder();

// Deletes one file (never a folder), no recycle bin; true when it was deleted. flags as
// the callers pass them (1044: silent, no confirmation, no error UI); only the low 16
// bits count, and none changes what happens here.
bool ShellDelete(const QString& path, uint32_t flags = 1044);

// Makes the data file writable again (clears read-only); quiet on failure, never creates.
void clearFileAttributes(const QString& path);
// Sets the hidden attribute of an existing file (the lock file) where the platform has one
// (Windows); elsewhere a file cannot be hidden without renaming it, and nothing happens.
// Quiet on failure, never creates.
void hideFile(const QString& path);

enum class FolderSafety {
    Safe,        // a folder of this user that no one else may write into
    Missing,     // nothing of that name
    NotAFolder,  // something else of that name
    OtherOwner,  // a folder owned by another user
    OthersWrite, // a folder that group or others may write into
};
// Whether folder is a safe place for a copy of the notes (links followed: a linked folder is
// judged by its target). Only Safe and Missing elsewhere than on Unix.
FolderSafety folderSafety(const QString& folder);

// Takes every right of group and others from the data file at path (0644 becomes 0600); a
// symbolic link or anything but a regular file is left alone. True only when the rights
// were changed, so the user can be told once.
bool makeDataFileOwnerOnly(const QString& path);
} // namespace talvenor
