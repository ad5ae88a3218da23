// The data file, its lock file, backup and compaction target, and the folders they live in,
// with the file operations (backup at load, restore, compaction, provisioning) done safely:
// a replacement is written beside its target, flushed, checked, and renamed over it.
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

struct FileSet
{
    QString programFolder;            // folder of the program file
    QString dataFolder;               // per-user folder of the backup
    QString dataFile() const;         // programFolder/dovex.dll
    QString lockFile() const;         // programFolder/dovex.ldb
    QString compactionTarget() const; // programFolder/Datay.tem
    QString backupFile() const;       // dataFolder/Datay.dll
};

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

// The backup taken at load: a consistent copy of the data file, taken through the engine
// under a temporary name, checked, and renamed to backupFile(). On failure the previous
// backup stays as it was.
DbResult backupDataFile(const FileSet& files);
// Puts the backup back as the data file: copied under a temporary name in the program
// folder, checked, and renamed over the data file. A missing or damaged backup changes
// nothing. Refused while a connection to the data file is open in this process.
DbResult restoreDataFile(const FileSet& files);
// Compacts the data file through compactionTarget(): a leftover target is removed first,
// the compacted copy is checked (structure, and every table's row count) and renamed over
// the data file. On any failure the data file is untouched and no target is left.
// Refused while a connection to the data file is open in this process.
DbResult compactDataFile(const FileSet& files);

enum class ProvisionOutcome { Written, AlreadyPresent, Failed };
// Writes templateBytes as the data file when none exists, through a temporary name and a
// rename that never replaces anything. A data file in any letter case, or any entry of
// that name (a folder, a link), counts as present and is left alone.
ProvisionOutcome provisionDataFile(const QString& programFolder, const QByteArray& templateBytes);

// True only when the record table of dataFile holds exactly the rows of the template data
// file templateBytes (the same names and stored notes, Null alike, in the same order): a
// data file nobody has written a note into. False when either cannot be read.
bool recordsMatchTemplate(const QString& dataFile, const QByteArray& templateBytes);

// The template data file embedded in the program (resource CUSTOM, 101), byte for byte;
// empty when the resource is missing.
QByteArray templateDatabaseBytes();

// Test seam: the named step of the file operations above fails as if the disk had refused
// it ("remove-leftover", "create", "copy", "verify", "flush", "rename"); empty for none.
void setFailingFileStepForTests(const QString& step);

} // namespace talvenor
