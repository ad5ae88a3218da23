// Folders, file names and the file operations on the data file. Every operation that
// replaces a file writes the replacement beside it, flushes and checks it, and only then
// renames it into place, so no step ever leaves the data file missing or half written.
#include "store/file_set.h"

#include "store/file_util.h"
#include "store/statements.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

QString FileSet::dataFile() const
{
    return QDir(programFolder).filePath(kDataFileName);
}

QString FileSet::lockFile() const
{
    return QDir(programFolder).filePath(kLockFileName);
}

QString FileSet::compactionTarget() const
{
    return QDir(programFolder).filePath(kCompactionFileName);
}

QString FileSet::backupFile() const
{
    return QDir(dataFolder).filePath(kBackupFileName);
}

QString defaultProgramFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
#ifdef _WIN32
    wchar_t buffer[32768];
    DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
    return n ? QFileInfo(QDir::fromNativeSeparators(QString::fromWCharArray(buffer, int(n))))
                   .absolutePath()
             : QString();
#else
    return QFileInfo(QStringLiteral("/proc/self/exe"))
        .canonicalFilePath()
        .section(QLatin1Char('/'), 0, -2);
#endif
}

QString defaultDataFolder()
{
#ifdef _WIN32
    return QDir::fromNativeSeparators(qEnvironmentVariable("USERPROFILE") +
                                      QStringLiteral("\\Local Settings"));
#else
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative value is invalid by the base-directory rules and is ignored.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    const QString folder = QDir(base).filePath(QStringLiteral("Talvenor"));
    if (!QFileInfo(folder).isDir()) {
        QDir().mkpath(base);
        // The backup holds the user's notes: the folder is the user's alone.
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
    }
    return folder;
#endif
}

bool ShellDelete(const QString& path, uint32_t flags)
{
    (void)(flags & 0xFFFFu); // silent, no confirmation, no recycle bin: all the same here
    if (path.isEmpty())
        return false;
#ifdef _WIN32
    if (!fileutil::isRegularFile(path))
        return false;
#endif
    return fileutil::removeFile(path);
}

void clearFileAttributes(const QString& path)
{
#ifdef _WIN32
    SetFileAttributesW(QDir::toNativeSeparators(path).toStdWString().c_str(),
                       FILE_ATTRIBUTE_NORMAL);
#else
    struct stat st;
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
        ::chmod(name.constData(), (st.st_mode & 07777) | S_IWUSR);
#endif
}

void hideFile(const QString& path)
{
#ifdef _WIN32
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        SetFileAttributesW(name.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
#else
    (void)path; // no hidden attribute: a leading dot would be another file name
#endif
}

namespace {

// Compares the schema of the open file db with a note data file's, entry by entry and
// text by text. Sound, or ForeignTables naming what differs.
DataFileCheck checkSchema(Connection& db)
{
    Recordset rs;
    if (const DbResult r =
            rs.open(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master"), db);
        !r) {
        const bool damaged = r.error.contains(QLatin1String("malformed")) ||
                             r.error.contains(QLatin1String("not a database"));
        return {damaged ? DataFileState::Damaged : DataFileState::Unreadable, r.error};
    }
    const std::vector<SchemaEntry>& expected = noteSchemaEntries();
    std::vector<bool> seen(expected.size(), false);
    QStringList unexpected;
    for (; !rs.isEOF(); rs.moveNext()) {
        const QString type = rs.field(0).value_or(QString());
        const QString name = rs.field(1).value_or(QString());
        const std::optional<QString> table = rs.field(2);
        const std::optional<QString> sql = rs.field(3);
        bool known = false;
        for (size_t i = 0; i < expected.size() && !known; ++i) {
            const SchemaEntry& e = expected[i];
            if (type == e.type && name == e.name && table == e.table && sql == e.sql)
                known = seen[i] = true;
        }
        if (!known)
            unexpected << type + QLatin1Char(' ') + name;
    }
    for (size_t i = 0; i < expected.size(); ++i)
        if (expected[i].required && !seen[i])
            unexpected << QStringLiteral("no ") + expected[i].type + QLatin1Char(' ') +
                              expected[i].name;
    if (!unexpected.isEmpty())
        return {DataFileState::ForeignTables, unexpected.join(QStringLiteral(", "))};
    return {DataFileState::Sound, QString()};
}

// Reads every value of both tables once: a value or row longer than any this program
// writes is refused by the engine's length limit, and the file is then no note data file.
DataFileCheck checkValueLengths(Connection& db)
{
    const QString queries[] = {
        QStringLiteral("SELECT sum(length(CAST([任务列表] AS BLOB)) + "
                       "length(CAST([记录] AS BLOB))) FROM [中心数据库]"),
        QStringLiteral("SELECT sum(length(CAST([序列号] AS BLOB)) + length(CAST([用户ID] AS "
                       "BLOB)) + length(CAST([用户密码] AS BLOB)) + length(CAST([硬件机器码] AS "
                       "BLOB)) + length(CAST([用户说明] AS BLOB))) FROM [配置文件]"),
    };
    for (const QString& query : queries) {
        Recordset rs;
        if (const DbResult r = rs.open(query, db); !r) {
            if (r.error.contains(QLatin1String("too big")))
                return {DataFileState::ForeignTables, r.error};
            if (r.error.contains(QLatin1String("malformed")))
                return {DataFileState::Damaged, r.error};
            return {DataFileState::Unreadable, r.error};
        }
    }
    return {DataFileState::Sound, QString()};
}

} // namespace

FolderSafety folderSafety(const QString& folder)
{
#ifdef _WIN32
    const QFileInfo info(folder);
    if (!info.exists())
        return FolderSafety::Missing;
    return info.isDir() ? FolderSafety::Safe : FolderSafety::NotAFolder;
#else
    struct stat st;
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return errno == ENOENT ? FolderSafety::Missing : FolderSafety::NotAFolder;
    if (!S_ISDIR(st.st_mode))
        return FolderSafety::NotAFolder;
    if (st.st_uid != ::geteuid())
        return FolderSafety::OtherOwner;
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return FolderSafety::OthersWrite;
    return FolderSafety::Safe;
#endif
}

bool makeDataFileOwnerOnly(const QString& path)
{
    bool wasWider = false;
    return fileutil::restrictToOwner(path, &wasWider) && wasWider;
}

DataFileCheck inspectDataFile(const QString& path, bool checkStructure)
{
    const QFileInfo info(path);
    if (!fileutil::entryExists(path))
        return {DataFileState::Missing, QString()};
    if (fileutil::isSymbolicLink(path))
        return {DataFileState::Link, info.symLinkTarget()};
    if (!info.isFile())
        return {DataFileState::NotAFile, QString()};
    if (!info.isReadable())
        return {DataFileState::Unreadable, QString()};
    if (info.size() == 0)
        return {DataFileState::NotADatabase, QStringLiteral("0 bytes")};

    Connection db;
    OpenOptions o;
    o.readOnly = true;
    o.withLockFile = false;
    if (const DbResult r = db.open(path, o); !r) {
        // The engine says "file is not a database" for bytes of no database, and the open
        // refuses a database without any table; anything else kept it from reading.
        if (r.error.contains(QLatin1String("not a database")) ||
            r.error.contains(QLatin1String("holds no tables")))
            return {DataFileState::NotADatabase, r.error};
        if (r.error.contains(QLatin1String("malformed")))
            return {DataFileState::Damaged, r.error};
        return {DataFileState::Unreadable, r.error};
    }
    // The schema only: counting rows would read every page of a large foreign table. It must
    // be exactly a note data file's: a trigger could quietly drop or change a save, a view or
    // virtual table could run code of someone else's, another table is someone else's data.
    if (DataFileCheck schema = checkSchema(db); !schema.sound())
        return schema;
    if (checkStructure) {
        if (const DbResult r = db.checkIntegrity(true); !r)
            return {DataFileState::Damaged, r.error};
        if (DataFileCheck lengths = checkValueLengths(db); !lengths.sound())
            return lengths;
    }
    return {DataFileState::Sound, QString()};
}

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

namespace {

// Every row of the record table (name, note; nullopt for Null) in table order.
std::optional<std::vector<std::pair<std::optional<QString>, std::optional<QString>>>>
recordRowsOf(const QString& path)
{
    Connection db;
    OpenOptions options;
    options.readOnly = true;
    options.withLockFile = false;
    if (!db.open(path, options))
        return std::nullopt;
    Recordset rs;
    if (!rs.open(selectAllRecordsSql(), db))
        return std::nullopt;
    std::vector<std::pair<std::optional<QString>, std::optional<QString>>> rows;
    for (; !rs.isEOF(); rs.moveNext())
        rows.emplace_back(rs.field(0), rs.field(1));
    return rows;
}

} // namespace

bool recordsMatchTemplate(const QString& dataFile, const QByteArray& templateBytes)
{
    if (templateBytes.isEmpty())
        return false;
    const auto rows = recordRowsOf(dataFile);
    if (!rows)
        return false;
    // The template is read from a private copy: the engine reads files, not memory.
    QTemporaryDir folder;
    if (!folder.isValid())
        return false;
    const QString copy = folder.filePath(QStringLiteral("template.dll"));
    if (!fileutil::writeNewFile(copy, templateBytes))
        return false;
    const auto templateRows = recordRowsOf(copy);
    return templateRows && *templateRows == *rows;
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
