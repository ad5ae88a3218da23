// The kind of failure that real engine and file failures carry (a full file, a read-only
// file, a lock held by another connection, a damaged file, ...), and the plain words the
// user is given for each, chosen by kind and never by the engine's wording.
#include "store_fixture.h"

#include "store/file_util.h"

#include <QFile>
#include <sqlite3.h>
#include <unistd.h>

namespace talvenor::testing {
namespace {

// A failure made for real, the kind it must carry and the words the user gets for it.
struct FailureCase
{
    // Names the case in the trace, so a failing expectation shows which real failure went wrong.
    const char* what;
    // Runs with no data file present, because the loop removes it first; each case builds what it
    // needs and returns the failing result.
    std::function<DbResult()> make;
    DbFailure kind;
    // UTF-8 text compared with dbFailureInWords of the expected kind, so the words depend on the
    // kind alone and not on the engine's message.
    const char* words;
};

// Overwrites every page of path after the first with bytes that are no page at all.
void damagePagesAfterTheFirst(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // The first 16384 bytes stay as they are and the rest become 0x5a; a 100000-byte file, for
    // example, keeps its head and loses its last 83616 bytes.
    const QByteArray garbage(int(f.size() - 16384), '\x5a');
    ASSERT_TRUE(f.seek(16384));
    // Checking the count makes a short write stop the case, rather than leaving undamaged pages
    // that let the reads succeed.
    ASSERT_EQ(f.write(garbage), garbage.size());
}

// Forty rows of 2000 characters each, about 80000 characters, so the rows reach well past the
// first 16384 bytes and the damage falls on them.
Rows manyRows()
{
    Rows rows;
    for (int i = 0; i < 40; ++i)
        rows.emplace_back(QStringLiteral("p%1").arg(i), QString(2000, QLatin1Char('x')));
    return rows;
}

class FailureKinds : public StoreFolders
{
protected:
    // Opens the data file (a note database with rows) with a short busy timeout.
    DbResult openData(Connection& db, bool readOnly = false)
    {
        return db.open(files.dataFile(), OpenOptions{readOnly, false, 50});
    }
};

TEST_F(FailureKinds, RealFailuresCarryTheirKindAndItsWords)
{
    const QString update = updateRecordWithValuesSql();
    const FailureCase cases[] = {
        {"the file's size limit is reached (a full disk)",
         [&]() {
             makeNoteDatabase(files.dataFile(), {{QStringLiteral("a"), QStringLiteral("1")}});
             Connection db;
             EXPECT_TRUE(openData(db));
             EXPECT_TRUE(db.execute(QStringLiteral("PRAGMA max_page_count=4")));
             const QString big(200000, QLatin1Char('n'));
             return db.execute(update, {big, u"a"});
         },
         DbFailure::Full, "磁盘已满"},
        {"a connection opened read-only is asked to write",
         [&]() {
             makeNoteDatabase(files.dataFile(), {{QStringLiteral("a"), QStringLiteral("1")}});
             Connection db;
             // Opened read-only on purpose, so the engine itself refuses the update.
             EXPECT_TRUE(openData(db, true));
             return db.execute(update, {u"2", u"a"});
         },
         DbFailure::ReadOnly, "数据文件是只读的或没有写入权限"},
        {"another connection holds the file exclusively",
         [&]() {
             makeNoteDatabase(files.dataFile(), {{QStringLiteral("a"), QStringLiteral("1")}});
             Connection db;
             EXPECT_TRUE(openData(db));
             Connection holder;
             EXPECT_TRUE(holder.open(files.dataFile()));
             // The holder keeps an exclusive lock while db tries to write, so db cannot get the
             // lock within its short wait and fails as busy.
             EXPECT_TRUE(holder.execute(QStringLiteral("BEGIN EXCLUSIVE")));
             return db.execute(update, {u"2", u"a"});
         },
         DbFailure::Busy, "数据文件正被其他程序占用"},
        {"pages of the file are damaged",
         [&]() {
             makeNoteDatabase(files.dataFile(), manyRows());
             damagePagesAfterTheFirst(files.dataFile());
             Connection db;
             DbResult r = openData(db);
             // Depending on where the damage falls, opening may already fail; that failure must
             // carry the Corrupt kind too.
             if (!r)
                 return r;
             Recordset rs;
             r = rs.open(selectAllRecordsSql(), db);
             // Reads every row until the first failure, so damage in any row page shows up.
             for (; r && !rs.isEOF(); rs.moveNext())
                 (void)rs.field(1);
             // If every row reads, the integrity check is the last chance to see the damage.
             return r ? db.checkIntegrity() : r;
         },
         DbFailure::Corrupt, "数据文件已损坏"},
        {"the file's header is no database's",
         [&]() {
             makeNoteDatabase(files.dataFile(), manyRows());
             QFile file(files.dataFile());
             EXPECT_TRUE(file.open(QIODevice::ReadWrite));
             // The first 100 bytes are the engine's file header; once they are overwritten the
             // file is not recognised as a database at all, which also counts as Corrupt.
             file.write(QByteArray(100, '\x07'));
             file.close();
             Connection db;
             return openData(db);
         },
         DbFailure::Corrupt, "数据文件已损坏"},
        {"the file's folder is missing",
         [&]() {
             Connection db;
             return db.open(files.programFolder + QStringLiteral("/gone/dovex.dll"));
         },
         DbFailure::CantOpen, "数据文件无法打开"},
        {"the connection is closed",
         [&]() {
             Connection db;
             // The connection was never opened; Closed gets the same words as CantOpen.
             return db.execute(update, {u"2", u"a"});
         },
         DbFailure::Closed, "数据文件无法打开"},
        {"the file lacks the record table",
         [&]() {
             Connection db;
             EXPECT_TRUE(db.create(files.dataFile()));
             EXPECT_TRUE(db.execute(QStringLiteral("CREATE TABLE other (x TEXT)")));
             Recordset rs;
             // The file opens, but the select names the record table, which this file lacks.
             return rs.open(selectRecordSql(QStringLiteral("a")), db);
         },
         DbFailure::MissingTable, "数据文件缺少记事数据表"},
        {"a value is longer than the engine takes",
         [&]() {
             makeNoteDatabase(files.dataFile(), {{QStringLiteral("a"), QStringLiteral("1")}});
             Connection db;
             EXPECT_TRUE(openData(db));
             // Limits values on this connection to 1000 bytes, so the 5000-character value below
             // is too big for the engine.
             sqlite3_limit(db.handle(), SQLITE_LIMIT_LENGTH, 1000);
             const QString big(5000, QLatin1Char('n'));
             return db.execute(update, {big, u"a"});
         },
         DbFailure::TooBig, "记录过大，超出了数据文件的上限"},
        {"a unique index refuses a second row of a name",
         [&]() {
             makeNoteDatabase(files.dataFile(), {{QStringLiteral("a"), QStringLiteral("1")}});
             Connection db;
             EXPECT_TRUE(openData(db));
             // The unique index on the name column means a second row named "a" breaks a
             // constraint.
             EXPECT_TRUE(db.execute(
                 QStringLiteral("CREATE UNIQUE INDEX one_name ON [中心数据库] ([任务列表])")));
             return db.execute(insertRecordSql(QStringLiteral("a"), QStringLiteral("2")));
         },
         DbFailure::Constraint, "数据文件的约束拒绝了这次写入"},
        {"a file step fails as the disk does (EIO)",
         [&]() {
             makeNoteDatabase(files.dataFile(), {{QStringLiteral("a"), QStringLiteral("1")}});
             // Makes the backup's rename fail as the disk would; the step is cleared before
             // returning so later cases run without an injected failure.
             setFailingFileStepForTests(QStringLiteral("rename"));
             DbResult r = backupDataFile(files);
             setFailingFileStepForTests(QString());
             return r;
         },
         DbFailure::IoError, "读写磁盘时出错"},
        {"the data file is compacted while a connection has it open",
         [&]() {
             makeNoteDatabase(files.dataFile(), {{QStringLiteral("a"), QStringLiteral("1")}});
             Connection db;
             EXPECT_TRUE(db.open(files.dataFile()));
             // Compaction while db still holds the file must fail as Busy and not replace the
             // file.
             return compactDataFile(files);
         },
         DbFailure::Busy, "数据文件正被其他程序占用"},
        {"the backup is taken without a data folder",
         [&]() {
             makeNoteDatabase(files.dataFile(), {{QStringLiteral("a"), QStringLiteral("1")}});
             FileSet noFolder = files;
             // Points the backup at a folder that does not exist; the backup must fail as
             // CantOpen.
             noFolder.dataFolder = files.programFolder + QStringLiteral("/nowhere");
             return backupDataFile(noFolder);
         },
         DbFailure::CantOpen, "数据文件无法打开"},
        {"a statement with a second one behind it",
         [&]() {
             makeNoteDatabase(files.dataFile(), {});
             Connection db;
             EXPECT_TRUE(openData(db));
             // Two statements in one string are refused by the engine with a code of no specific
             // kind, which maps to Other.
             return db.execute(QStringLiteral("select 1; select 2"));
         },
         DbFailure::Other, "数据库引擎拒绝了这次操作"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without a data file, so one case's file cannot change the next case's
        // result.
        QFile::remove(files.dataFile());
        const DbResult r = c.make();
        EXPECT_FALSE(r.ok);
        // Comparing names rather than values gives readable output on a mismatch, with the
        // engine's detail appended.
        EXPECT_STREQ(dbFailureName(r.kind), dbFailureName(c.kind)) << r.error.toStdString();
        EXPECT_EQ(dbFailureInWords(r.kind), QString::fromUtf8(c.words));
        EXPECT_FALSE(r.error.isEmpty()) << "the detail stays for the message's last line";
    }
}

TEST_F(FailureKinds, AReadOnlyFileRefusesTheWriteAsReadOnly)
{
    // Root can write to a file without write rights, so the expected refusal would not happen.
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser writes to a file without write rights";
    makeNoteDatabase(files.dataFile(), {{QStringLiteral("a"), QStringLiteral("1")}});
    // Only the owner's read right is left, so the file cannot be written.
    ASSERT_TRUE(QFile::setPermissions(files.dataFile(), QFile::ReadOwner));
    Connection db;
    const DbResult opened = openData(db);
    // Whether opening or the write is refused, the refusal must be ReadOnly.
    const DbResult r = opened ? db.execute(updateRecordWithValuesSql(), {u"2", u"a"}) : opened;
    EXPECT_FALSE(r.ok);
    EXPECT_STREQ(dbFailureName(r.kind), "ReadOnly") << r.error.toStdString();
}

TEST(FailureKindWords, SystemErrorsAndEngineCodesMapToTheirKinds)
{
    struct Code
    {
        int code;
        DbFailure kind;
    };
    // Extended engine codes map by their base code, except that SQLITE_IOERR_NOMEM maps to Other
    // instead of IoError.
    const Code engine[] = {
        {SQLITE_BUSY_SNAPSHOT, DbFailure::Busy},
        {SQLITE_LOCKED_SHAREDCACHE, DbFailure::Busy},
        {SQLITE_READONLY_DBMOVED, DbFailure::ReadOnly},
        {SQLITE_IOERR_FSYNC, DbFailure::IoError},
        {SQLITE_IOERR_NOMEM, DbFailure::Other},
        {SQLITE_CORRUPT_INDEX, DbFailure::Corrupt},
        {SQLITE_NOTADB, DbFailure::Corrupt},
        {SQLITE_CANTOPEN_ISDIR, DbFailure::CantOpen},
        {SQLITE_CONSTRAINT_NOTNULL, DbFailure::Constraint},
        {SQLITE_OK, DbFailure::None},
    };
    for (const Code& c : engine)
        EXPECT_STREQ(dbFailureName(failureKindOfEngineCode(c.code)), dbFailureName(c.kind))
            << c.code;
    // ENOSPC and EDQUOT are both Full; error 0 still maps to IoError, so a failed step with no
    // error number still gets a kind.
    const Code system[] = {
        {ENOSPC, DbFailure::Full},     {EDQUOT, DbFailure::Full},     {EROFS, DbFailure::ReadOnly},
        {EACCES, DbFailure::ReadOnly}, {ENOENT, DbFailure::CantOpen}, {EIO, DbFailure::IoError},
        {0, DbFailure::IoError},
    };
    for (const Code& c : system)
        EXPECT_STREQ(dbFailureName(failureKindOfSystemError(c.code)), dbFailureName(c.kind))
            << c.code;
    // Every kind but None has words of its own kind; none is left without words.
    for (int k = int(DbFailure::Busy); k <= int(DbFailure::Other); ++k)
        EXPECT_FALSE(dbFailureInWords(DbFailure(k)).isEmpty()) << k;
    // None is no failure, so it has no words.
    EXPECT_TRUE(dbFailureInWords(DbFailure::None).isEmpty());
}

} // namespace
} // namespace talvenor::testing
