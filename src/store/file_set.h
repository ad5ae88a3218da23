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
// Sets the hidden attribute of an existing file (the lock file) where the platform has one
// (Windows); elsewhere a file cannot be hidden without renaming it, and nothing happens.
// Quiet on failure, never creates.
void hideFile(const QString& path);

// What a look at the data file found. Anything but Sound means the file cannot be used as a
// note data file; it is then never written to, and never copied over a backup.
enum class DataFileState {
    Sound,        // a database with both note tables (and, when checked, sound structure)
    Missing,      // nothing of that name
    NotAFile,     // a folder or another entry that is no regular file
    Link,         // a symbolic link: never followed, never replaced
    Unreadable,   // it cannot be opened (rights, locked by another program)
    NotADatabase, // no database at all: empty, random or truncated bytes
    // A database that is not exactly a note data file: another schema (tables, columns,
    // indexes, or any trigger, view or virtual table), or, when checked, a value longer
    // than this program ever writes.
    ForeignTables,
    Damaged, // the engine's structural check failed
};

struct DataFileCheck
{
    DataFileState state = DataFileState::Sound;
    QString detail; // the engine's or the system's own words, for the curious; may be empty
    bool sound() const { return state == DataFileState::Sound; }
};

// Looks at the data file at path without changing it (read-only, no lock file): a regular
// file (a symbolic link is refused, not followed) holding a database whose schema is
// exactly a note data file's. With checkStructure the engine's quick structural check runs
// too, and every value is read once against the length limit; both read every page.
DataFileCheck inspectDataFile(const QString& path, bool checkStructure);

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

// The backup taken at start: a consistent copy of the data file, taken through the engine
// under a temporary name, checked, and renamed to backupFile(). Only a sound note data file
// (both tables, structural check passed) is copied: on any failure, and for a foreign or
// damaged data file, the previous backup stays as it was. What the look at the data file
// found is left in source when given. A data folder owned by another user, or one others
// may write into, is refused (folderSafety): no copy of the notes is put there.
DbResult backupDataFile(const FileSet& files, DataFileCheck* source = nullptr);
// Puts the backup back as the data file: copied under a temporary name in the program
// folder, checked, and renamed over the data file. A missing or damaged backup changes
// nothing. Refused while a connection to the data file is open in this process, and for a
// data file that is a symbolic link (never replaced by a plain file).
DbResult restoreDataFile(const FileSet& files);
// Compacts the data file through compactionTarget(): a leftover target is removed first,
// the compacted copy is checked (structure, and every table's row count) and renamed over
// the data file. On any failure the data file is untouched and no target is left.
// Refused while a connection to the data file is open in this process, and for a data file
// that is a symbolic link.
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
