// The data file, its lock file, backup and compaction target, and the folders they live in,
// with the file operations (backup at load, restore, compaction, provisioning) done safely:
// a replacement is written beside its target, checked, and renamed over it.
#pragma once

#include "store/database.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace talvenor {

// Stored file names.
inline const QString kDataFileName = QStringLiteral("dovex.dll");
inline const QString kLockFileName = QStringLiteral("dovex.ldb");
inline const QString kCompactionFileName = QStringLiteral("Datay.tem");
inline const QString kBackupFileName = QStringLiteral("Datay.dll");

struct FileSet {
    QString programFolder; // folder of the program file
    QString dataFolder;    // per-user folder of the backup
    QString dataFile() const;          // programFolder/dovex.dll
    QString lockFile() const;          // programFolder/dovex.ldb
    QString compactionTarget() const;  // programFolder/Datay.tem
    QString backupFile() const;        // dataFolder/Datay.dll
};

// The folder of the running program file.
QString defaultProgramFolder();
// Linux: $XDG_DATA_HOME/Talvenor (default ~/.local/share/Talvenor), created when missing;
// Windows: USERPROFILE + "\Local Settings".
QString defaultDataFolder();

// Deletes one file, no recycle bin; true when it was deleted. flags as the callers pass
// them (1044: silent, no confirmation, no error UI).
bool ShellDelete(const QString& path, uint32_t flags = 1044);

// Makes the data file writable again (clears read-only); quiet on failure.
void clearFileAttributes(const QString& path);

// The backup taken at load: a consistent copy of the data file into backupFile().
DbResult backupDataFile(const FileSet& files);
// Copies the backup over the data file; a missing or damaged backup changes nothing.
// No connection to the data file may be open.
DbResult restoreDataFile(const FileSet& files);
// Compacts the data file through compactionTarget(); the data file is never lost.
// No connection to the data file may be open.
DbResult compactDataFile(const FileSet& files);

enum class ProvisionOutcome { Written, AlreadyPresent, Failed };
// Writes templateBytes as the data file when none exists (in any letter case, or a
// directory of that name), through a temporary name and a rename.
ProvisionOutcome provisionDataFile(const QString& programFolder, const QByteArray& templateBytes);

// The template data file embedded in the program (resource CUSTOM, 101).
QByteArray templateDatabaseBytes();

} // namespace talvenor
