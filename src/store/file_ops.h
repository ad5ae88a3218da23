// The operations that replace files (backup at load, restore, compaction, provisioning), done
// safely: a replacement is written beside its target, flushed, checked, and renamed over it.
#pragma once

#include "store/data_file_check.h"
#include "store/database.h"
#include "store/file_set.h"

#include <QByteArray>
#include <QString>

namespace talvenor {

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

// The template data file embedded in the program (resource CUSTOM, 101), byte for byte;
// empty when the resource is missing.
QByteArray templateDatabaseBytes();

// Test seam: the named step of the file operations above fails as if the disk had refused
// it ("remove-leftover", "create", "copy", "verify", "flush", "rename"); empty for none.
void setFailingFileStepForTests(const QString& step);
} // namespace talvenor
