// The file operations on the data file and its copies (the backup, the dated copies). Every
// operation that replaces a file writes the replacement beside it, flushes and checks it,
// and only then renames it into place, so no step ever leaves a file missing or half written.
#include "store/file_ops.h"

#include "store/file_util.h"
#include "store/statements.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace talvenor {

namespace {

QString& failingStep()
{
    static QString step;
    return step;
}

// False when a test asked this step to fail; the step then fails as an I/O error would.
bool stepAllowed(const char* step)
{
    if (failingStep().isEmpty() || failingStep() != QLatin1String(step))
        return true;
    fileutil::setStepRefusedError();
    return false;
}

// The kind of failure a data file that is no sound note data file stands for.
DbFailure failureKindOfDataFileState(DataFileState state)
{
    switch (state) {
    case DataFileState::Sound:
        return DbFailure::None;
    case DataFileState::Missing:
    case DataFileState::NotAFile:
    case DataFileState::Unreadable:
        return DbFailure::CantOpen;
    case DataFileState::NotADatabase:
    case DataFileState::Damaged:
        return DbFailure::Corrupt;
    case DataFileState::ForeignTables:
        return DbFailure::MissingTable;
    case DataFileState::Link:
        return DbFailure::CantOpen;
    }
    return DbFailure::Other;
}

QString journalOf(const QString& dbPath)
{
    return dbPath + QStringLiteral("-journal");
}

// Removes a file left by an interrupted earlier run, and its journal. True when nothing
// of that name is left; a folder of that name stays and makes this fail.
bool removeLeftover(const QString& path)
{
    if (!stepAllowed("remove-leftover"))
        return false;
    if (fileutil::entryExists(path) && !fileutil::removeFile(path))
        return false;
    if (fileutil::entryExists(journalOf(path)))
        fileutil::removeFile(journalOf(path));
    return !fileutil::entryExists(path);
}

void removeOwnTemp(const QString& path)
{
    fileutil::removeFile(path);
    fileutil::removeFile(journalOf(path));
}

// Before a file is renamed over the data file, a journal beside the data file must go:
// the engine would otherwise play the old file's journal back into the new one. Opening
// the data file lets the engine roll a hot journal back into the file it belongs to; a
// journal still there after that belongs to nothing usable.
bool settleJournal(const QString& dataFile)
{
    const QString journal = journalOf(dataFile);
    if (!fileutil::entryExists(journal))
        return true;
    {
        Connection c;
        OpenOptions o;
        o.withLockFile = false;
        (void)c.open(dataFile, o);
    }
    if (fileutil::entryExists(journal))
        fileutil::removeFile(journal);
    return !fileutil::entryExists(journal);
}

// Opens path read-only for checking, without a lock file; mapped reads the pages through
// a memory mapping (fast, but every page read stays resident while the file is open).
DbResult openForCheck(Connection& c, const QString& path, bool mapped)
{
    OpenOptions o;
    o.readOnly = true;
    o.withLockFile = false;
    o.mapped = mapped;
    return c.open(path, o);
}

// Copies the database at sourcePath into the new file temp through the engine, then
// checks and flushes the copy. On failure temp is removed.
DbResult copyDatabaseTo(const QString& sourcePath, const QString& temp, bool fullCheck,
                        bool requireNoteTables)
{
    DbResult r = DbResult::success();
    {
        // Read through the engine's page cache, not a mapping: the backup runs while the
        // window is open, and a mapping would keep the whole file resident.
        Connection source;
        OpenOptions o;
        o.withLockFile = false;
        r = source.open(sourcePath, o);
        if (!r)
            return r;
        if (requireNoteTables) {
            QMap<QString, qint64> counts;
            r = source.tableRowCounts(counts);
            if (r && !(counts.contains(kConfigTable) && counts.contains(kRecordTable)))
                r = DbResult::failure(DbFailure::MissingTable,
                                      QStringLiteral("%1 is not a note database").arg(sourcePath));
            if (r)
                r = source.checkIntegrity(!fullCheck);
            if (!r)
                return r;
        }
        if (!stepAllowed("create") || !fileutil::createNewFile(temp))
            return fileutil::lastFileFailure(QStringLiteral("cannot create %1").arg(temp));
        r = stepAllowed("copy")
                ? source.backupInto(temp)
                : DbResult::failure(DbFailure::IoError, QStringLiteral("copy refused"));
    }
    if (r) {
        Connection copy;
        r = openForCheck(copy, temp, false);
        if (r)
            r = copy.checkIntegrity(!fullCheck);
        if (r && !stepAllowed("verify"))
            r = DbResult::failure(DbFailure::IoError, QStringLiteral("verify refused"));
    }
    if (r &&
        !(stepAllowed("flush") && fileutil::flushFile(temp) && fileutil::restrictToOwner(temp)))
        r = fileutil::lastFileFailure(QStringLiteral("cannot flush %1").arg(temp));
    if (!r)
        removeOwnTemp(temp);
    return r;
}

} // namespace

DbResult backupDataFile(const FileSet& files, DataFileCheck* source)
{
    // A foreign or damaged file must never take the place of a good backup.
    const DataFileCheck check = inspectDataFile(files.dataFile(), true);
    if (source)
        *source = check;
    if (!check.sound())
        return DbResult::failure(
            failureKindOfDataFileState(check.state),
            QStringLiteral("%1 is no sound note data file").arg(files.dataFile()));
    if (files.dataFolder.isEmpty() || !QFileInfo(files.dataFolder).isDir())
        return DbResult::failure(DbFailure::CantOpen, QStringLiteral("no data folder"));
    // Another user could read the copy there, or put a file of their own in its place.
    if (folderSafety(files.dataFolder) != FolderSafety::Safe)
        return DbResult::failure(
            DbFailure::ReadOnly,
            QStringLiteral("the data folder %1 is not the user's alone").arg(files.dataFolder));
    const QString target = files.backupFile();
    const QString temp = target + QStringLiteral(".new");
    if (!removeLeftover(temp))
        return fileutil::lastFileFailure(QStringLiteral("cannot remove %1").arg(temp));
    DbResult r = copyDatabaseTo(files.dataFile(), temp, false, false);
    if (!r)
        return r;
    if (!stepAllowed("rename") || !fileutil::replaceFile(temp, target)) {
        DbResult failed =
            fileutil::lastFileFailure(QStringLiteral("cannot rename to %1").arg(target));
        removeOwnTemp(temp);
        return failed;
    }
    fileutil::flushFolder(files.dataFolder);
    return DbResult::success();
}

DbResult keepDatedCopy(const FileSet& files, const QDate& today, bool* written)
{
    if (written)
        *written = false;
    if (!today.isValid())
        return DbResult::failure(DbFailure::Other, QStringLiteral("no date for the copy"));
    if (files.dataFolder.isEmpty() || !QFileInfo(files.dataFolder).isDir())
        return DbResult::failure(DbFailure::CantOpen, QStringLiteral("no data folder"));
    if (folderSafety(files.dataFolder) != FolderSafety::Safe)
        return DbResult::failure(
            DbFailure::ReadOnly,
            QStringLiteral("the data folder %1 is not the user's alone").arg(files.dataFolder));
    const QString target = files.datedCopyFile(today);
    // The first start of the day has taken it: the state that day began with stays.
    if (fileutil::entryExists(target))
        return DbResult::success();
    const QString temp = target + QStringLiteral(".new");
    if (!removeLeftover(temp))
        return fileutil::lastFileFailure(QStringLiteral("cannot remove %1").arg(temp));
    // The backup is checked as a restore checks it: whatever else may have put a file of
    // that name there, only a sound note data file becomes a day's copy.
    DbResult r = copyDatabaseTo(files.backupFile(), temp, false, true);
    if (!r)
        return r;
    if (!stepAllowed("rename") || !fileutil::renameNoReplace(temp, target)) {
        DbResult failed =
            fileutil::lastFileFailure(QStringLiteral("cannot rename to %1").arg(target));
        removeOwnTemp(temp);
        // Another copy of the program took the day's copy in the meantime: it stays.
        return fileutil::entryExists(target) ? DbResult::success() : failed;
    }
    fileutil::flushFolder(files.dataFolder);
    if (written)
        *written = true;
    return DbResult::success();
}

std::vector<DatedCopy> listDatedCopies(const FileSet& files)
{
    std::vector<DatedCopy> copies;
    if (files.dataFolder.isEmpty())
        return copies;
    const QDir folder(files.dataFolder);
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const std::optional<QDate> day = datedCopyDay(name);
        const QString path = folder.filePath(name);
        if (day && !fileutil::isSymbolicLink(path) && fileutil::isRegularFile(path))
            copies.push_back(DatedCopy{*day, path});
    }
    std::sort(copies.begin(), copies.end(),
              [](const DatedCopy& a, const DatedCopy& b) { return a.day > b.day; });
    return copies;
}

int removeOldDatedCopies(const FileSet& files, const QDate& today)
{
    if (!today.isValid() || folderSafety(files.dataFolder) != FolderSafety::Safe)
        return 0;
    int removed = 0;
    for (const DatedCopy& copy : listDatedCopies(files))
        if (copy.day.daysTo(today) >= kDatedCopyDays && fileutil::removeFile(copy.path))
            ++removed;
    return removed;
}

DbResult restoreDataFile(const FileSet& files)
{
    const QString dataFile = files.dataFile();
    if (openConnectionCount(dataFile) > 0)
        return DbResult::failure(DbFailure::Busy, QStringLiteral("the data file is open"));
    // A data file that is a link is never replaced by a plain file.
    if (fileutil::isSymbolicLink(dataFile))
        return DbResult::failure(DbFailure::CantOpen,
                                 QStringLiteral("%1 is a symbolic link").arg(dataFile));
    const QString backup = files.backupFile();
    if (!fileutil::isRegularFile(backup))
        return DbResult::failure(DbFailure::CantOpen, QStringLiteral("no backup"));
    const QString temp = dataFile + QStringLiteral(".new");
    if (!removeLeftover(temp))
        return fileutil::lastFileFailure(QStringLiteral("cannot remove %1").arg(temp));
    DbResult r = copyDatabaseTo(backup, temp, true, true);
    if (!r)
        return r;
    if (!settleJournal(dataFile) || !stepAllowed("rename") ||
        !fileutil::replaceFile(temp, dataFile)) {
        DbResult failed =
            fileutil::lastFileFailure(QStringLiteral("cannot rename to %1").arg(dataFile));
        removeOwnTemp(temp);
        return failed;
    }
    fileutil::flushFolder(files.programFolder);
    return DbResult::success();
}

DbResult compactDataFile(const FileSet& files)
{
    const QString dataFile = files.dataFile();
    if (openConnectionCount(dataFile) > 0)
        return DbResult::failure(DbFailure::Busy, QStringLiteral("the data file is open"));
    if (fileutil::isSymbolicLink(dataFile))
        return DbResult::failure(DbFailure::CantOpen,
                                 QStringLiteral("%1 is a symbolic link").arg(dataFile));
    if (!fileutil::isRegularFile(dataFile))
        return DbResult::failure(DbFailure::CantOpen, QStringLiteral("no data file"));
    const QString target = files.compactionTarget();
    // A leftover target, even an empty one the engine would quietly write into, goes first.
    if (!removeLeftover(target))
        return fileutil::lastFileFailure(QStringLiteral("cannot remove %1").arg(target));
    // Created here so the copy has owner-only rights; the engine accepts an empty target.
    if (!stepAllowed("create") || !fileutil::createNewFile(target))
        return fileutil::lastFileFailure(QStringLiteral("cannot create %1").arg(target));

    // The failure is taken before the copy is removed, which would change the system's error.
    auto fail = [&](DbResult why) {
        removeOwnTemp(target);
        return why;
    };
    QMap<QString, qint64> before;
    {
        Connection source;
        OpenOptions o;
        o.withLockFile = false;
        o.mapped = true;
        DbResult r = source.open(dataFile, o);
        if (r)
            r = source.tableRowCounts(before);
        if (r)
            r = stepAllowed("copy")
                    ? source.compactInto(target)
                    : DbResult::failure(DbFailure::IoError, QStringLiteral("copy refused"));
        if (!r)
            return fail(r);
    }
    {
        Connection copy;
        QMap<QString, qint64> after;
        DbResult r = openForCheck(copy, target, true);
        if (r)
            r = copy.checkIntegrity(false);
        if (r)
            r = copy.tableRowCounts(after);
        if (r && (after != before || !stepAllowed("verify")))
            r = DbResult::failure(DbFailure::IoError, QStringLiteral("the compacted copy differs"));
        if (!r)
            return fail(r);
    }
    if (!stepAllowed("flush") || !fileutil::flushFile(target))
        return fail(fileutil::lastFileFailure(QStringLiteral("cannot flush %1").arg(target)));
    if (!settleJournal(dataFile) || !stepAllowed("rename") ||
        !fileutil::replaceFile(target, dataFile))
        return fail(fileutil::lastFileFailure(QStringLiteral("cannot rename to %1").arg(dataFile)));
    fileutil::flushFolder(files.programFolder);
    return DbResult::success();
}

ProvisionOutcome provisionDataFile(const QString& programFolder, const QByteArray& templateBytes)
{
    if (templateBytes.isEmpty())
        return ProvisionOutcome::Failed;
    QDir dir(programFolder);
    if (programFolder.isEmpty() || !dir.exists())
        return ProvisionOutcome::Failed;
    // Any entry whose name is the data file's in some letter case is a data file already:
    // a folder, a link, or a file written on a system that ignores letter case.
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : entries)
        if (name.compare(kDataFileName, Qt::CaseInsensitive) == 0)
            return ProvisionOutcome::AlreadyPresent;

    const QString dataFile = dir.filePath(kDataFileName);
    const QString temp = dataFile + QStringLiteral(".new");
    if (!removeLeftover(temp))
        return ProvisionOutcome::Failed;
    if (!stepAllowed("create") || !fileutil::writeNewFile(temp, templateBytes))
        return ProvisionOutcome::Failed;
    // A journal without its data file would be played back into the new file.
    const QString journal = journalOf(dataFile);
    if (fileutil::entryExists(journal))
        fileutil::removeFile(journal);
    if (fileutil::entryExists(journal) || !stepAllowed("rename") ||
        !fileutil::renameNoReplace(temp, dataFile)) {
        fileutil::removeFile(temp);
        return fileutil::entryExists(dataFile) ? ProvisionOutcome::AlreadyPresent
                                               : ProvisionOutcome::Failed;
    }
    fileutil::flushFolder(programFolder);
    return ProvisionOutcome::Written;
}

void setFailingFileStepForTests(const QString& step)
{
    failingStep() = step;
}
} // namespace talvenor
