// The operations that replace files (backup and dated copies at start, restore, compaction,
// provisioning), done safely: a replacement is written beside its target, flushed, checked, and
// renamed over it.
#pragma once

#include "store/data_file_check.h"
#include "store/database.h"
#include "store/file_set.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <vector>

namespace talvenor {

// The backup taken at start: a consistent copy of the data file, taken through the engine
// under a temporary name, checked, and renamed to backupFile(). Only a sound note data file
// (both tables, structural check passed) is copied: on any failure, and for a foreign or
// damaged data file, the previous backup stays as it was. What the look at the data file
// found is left in source when given. A data folder owned by another user, or one others
// may write into, is refused (folderSafety): no copy of the notes is put there.
DbResult backupDataFile(const FileSet& files, DataFileCheck* source = nullptr);

// How many days of dated copies are kept: today's and the 13 before it.
inline constexpr int kDatedCopyDays = 14;
// Keeps the day's copy of the data file (FileSet::datedCopyFile(today)) beside the backup,
// taken from this start's backup, which must just have been taken from the sound data file:
// the backup is checked again (both note tables, structural check), copied through the
// engine under a temporary name, checked, flushed, made the owner's alone and renamed into
// place without replacing anything. A day that has its copy already keeps it (the first
// start of the day wins; written, when given, then stays false). On any failure nothing of
// the copy is left behind and the result says why; a data folder that is not the user's
// alone (folderSafety) gets no copy.
DbResult keepDatedCopy(const FileSet& files, const QDate& today, bool* written = nullptr);
// One dated copy found in the data folder.
struct DatedCopy
{
    QDate day;
    QString path;
};
// The dated copies in the data folder, newest day first: regular files (not links) whose
// names are exactly a dated copy's (datedCopyDay). Empty when the folder cannot be read.
std::vector<DatedCopy> listDatedCopies(const FileSet& files);
// Removes the dated copies whose day is kDatedCopyDays or more before today; copies of
// later days, and every file whose name only looks like a copy's, stay. Nothing is removed
// from a data folder that is not the user's alone. Returns how many were removed.
int removeOldDatedCopies(const FileSet& files, const QDate& today);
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

// The template data file embedded in the program (resource CUSTOM, 101), byte for byte;
// empty when the resource is missing.
QByteArray templateDatabaseBytes();

// Test seam: the named step of the file operations above fails as if the disk had refused
// it ("remove-leftover", "create", "copy", "verify", "flush", "rename"); empty for none.
void setFailingFileStepForTests(const QString& step);
} // namespace talvenor
