// The engine layer: which files a connection opens, the lock file beside an open data
// file, recordset semantics, and transactions.
#include "store_fixture.h"

#include <QFileInfo>

namespace talvenor::testing {
namespace {

TEST_F(StoreFolders, OpenLeavesMissingForeignAndLockedFilesClosed)
{
    const QString path = files.dataFile();
    struct Case
    {
        const char* what;
        std::function<void()> prepare;
    };
    // holder is declared before the cases that capture it, and it is closed at the end of every
    // iteration. Only the locked case leaves it open while the open under test runs.
    Connection holder; // holds the file locked in one case
    const Case cases[] = {
        {"missing", [] {}},
        {"zero bytes", [&] { writeBytes(path, QByteArray()); }},
        {"text",
         [&] { writeBytes(path, QByteArray("not a database, just text\n").repeated(300)); }},
        {"database without tables",
         [&] {
             Connection c;
             // create makes a database file with no schema; the connection closes at the end of
             // this lambda.
             ASSERT_TRUE(c.create(path));
         }},
        {"locked by a writer",
         [&] {
             makeNoteDatabase(path, {{QStringLiteral("a"), QStringLiteral("1")}});
             ASSERT_TRUE(holder.open(path));
             // The exclusive transaction stays open on holder, so the file is locked while db
             // tries to open it.
             ASSERT_TRUE(holder.execute(QStringLiteral("BEGIN EXCLUSIVE")));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from no file, whatever the case before it left behind.
        QFile::remove(path);
        c.prepare();
        const bool existed = QFileInfo::exists(path);
        Connection db;
        EXPECT_FALSE(db.open(path, OpenOptions{false, true, 100}));
        EXPECT_FALSE(db.isOpen());
        // A connection that failed to open refuses statements, and a recordset on it stays at EOF.
        EXPECT_FALSE(db.execute(deleteRecordSql(QStringLiteral("a"))));
        Recordset rs;
        EXPECT_FALSE(rs.open(selectAllRecordsSql(), db));
        EXPECT_TRUE(rs.isEOF());
        EXPECT_EQ(QFileInfo::exists(path), existed) << "opening never creates a file";
        // close runs every iteration, including the cases where holder never opened.
        holder.close();
    }
}

TEST_F(StoreFolders, LockFileExistsWhileAnyConnectionIsOpen)
{
    const QString path = files.dataFile();
    makeNoteDatabase(path, {});
    const QString lock = files.lockFile();
    // The lock path depends only on the data file's path, so the test can predict it before any
    // open.
    EXPECT_EQ(lockFilePathFor(path), lock);
    EXPECT_FALSE(QFileInfo::exists(lock));
    {
        Connection first;
        ASSERT_TRUE(first.open(path));
        EXPECT_TRUE(QFileInfo::exists(lock));
        {
            Connection second;
            ASSERT_TRUE(second.open(path));
            // Connections are counted per data file; the lock exists while the count is above
            // zero.
            EXPECT_EQ(openConnectionCount(path), 2);
        }
        EXPECT_TRUE(QFileInfo::exists(lock)) << "the first connection is still open";
        // The lock file is readable and writable by its owner only.
        EXPECT_EQ(fileMode(lock), 0600);
        Connection failed;
        // A failed open on another file must not count as a connection or keep the lock alive past
        // this block.
        EXPECT_FALSE(failed.open(inProgram(QStringLiteral("missing.dll"))));
    }
    EXPECT_FALSE(QFileInfo::exists(lock));
    EXPECT_EQ(openConnectionCount(path), 0);
}

TEST_F(StoreFolders, ConnectionKeepsTheFileWholeAtRest)
{
    const QString path = files.dataFile();
    makeNoteDatabase(path, {});
    Connection db;
    ASSERT_TRUE(db.open(path));
    // journal_mode delete removes the rollback journal after each transaction, and synchronous 2
    // is SQLite's FULL setting.
    const std::pair<const char*, const char*> pragmas[] = {{"PRAGMA journal_mode", "delete"},
                                                           {"PRAGMA synchronous", "2"}};
    for (const auto& [pragma, expected] : pragmas) {
        Recordset rs;
        ASSERT_TRUE(rs.open(QString::fromLatin1(pragma), db));
        EXPECT_EQ(rs.field(0), QString::fromLatin1(expected)) << pragma;
    }
}

TEST_F(StoreFolders, RecordsetReadsRowsFieldsAndNulls)
{
    const QString path = files.dataFile();
    makeNoteDatabase(path, {{QStringLiteral("甲"), QStringLiteral("first")},
                            {QStringLiteral("乙"), QStringLiteral("other")},
                            {QStringLiteral("甲"), QStringLiteral("second")}});
    Connection db;
    ASSERT_TRUE(db.open(path));
    // Only one column is set, so the row's second field is Null.
    ASSERT_TRUE(db.execute(QStringLiteral("INSERT INTO [中心数据库] (任务列表) VALUES ('空')")));

    Recordset rs;
    // An empty result is EOF and BOF, and no field can be read.
    ASSERT_TRUE(rs.open(selectRecordSql(QStringLiteral("none")), db));
    EXPECT_TRUE(rs.isEOF());
    EXPECT_TRUE(rs.isBOF());
    // field yields nothing, rather than a value, when there is no current row.
    EXPECT_FALSE(rs.field(0));

    // Duplicate names: the first row comes first.
    ASSERT_TRUE(rs.open(selectRecordSql(QStringLiteral("甲")), db));
    EXPECT_FALSE(rs.isEOF());
    EXPECT_FALSE(rs.isBOF());
    EXPECT_EQ(rs.field(1), QStringLiteral("first"));
    EXPECT_FALSE(rs.field(2)) << "no such column";
    EXPECT_FALSE(rs.field(-1));
    rs.moveNext();
    EXPECT_EQ(rs.field(1), QStringLiteral("second"));
    rs.moveNext();
    EXPECT_TRUE(rs.isEOF());
    EXPECT_FALSE(rs.isBOF());
    EXPECT_FALSE(rs.field(0));
    rs.moveNext(); // past the end stays at the end
    EXPECT_TRUE(rs.isEOF());

    // A Null value fails to read; the other field of the row reads.
    ASSERT_TRUE(rs.open(selectRecordSql(QStringLiteral("空")), db));
    EXPECT_EQ(rs.field(0), QStringLiteral("空"));
    EXPECT_FALSE(rs.field(1));

    // After close, the recordset reports both EOF and BOF, like an empty result.
    rs.close();
    EXPECT_TRUE(rs.isEOF());
    EXPECT_TRUE(rs.isBOF());
}

TEST_F(StoreFolders, RowsMayBeRewrittenWhileARecordsetReadsThem)
{
    const QString path = files.dataFile();
    makeNoteDatabase(path, {{QStringLiteral("a"), QStringLiteral("1")},
                            {QStringLiteral("b"), QStringLiteral("2")}});
    Connection db;
    ASSERT_TRUE(db.open(path));
    Recordset rs;
    ASSERT_TRUE(rs.open(selectAllRecordsSql(), db));
    QStringList seen;
    for (; !rs.isEOF(); rs.moveNext()) {
        seen << *rs.field(0);
        // Each row is rewritten to a 20000-character value while the recordset still reads, and
        // the loop must still see each name once, in order.
        ASSERT_TRUE(db.execute(updateRecordSql(QString(20000, QLatin1Char('Z')), *rs.field(0))));
    }
    EXPECT_EQ(seen, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    db.close();
    // Row b was rewritten last, and it holds the full 20000 characters after close.
    EXPECT_EQ(readRows(path)[1].second.size(), 20000);
}

TEST_F(StoreFolders, TransactionRollsBackUnlessCommitted)
{
    const QString path = files.dataFile();
    makeNoteDatabase(path, {{QStringLiteral("a"), QStringLiteral("1")}});
    Connection db;
    ASSERT_TRUE(db.open(path));
    for (bool commit : {false, true}) {
        // On the first pass the guard goes out of scope without commit, which rolls the update
        // back. The second pass commits.
        TransactionGuard t(db);
        ASSERT_TRUE(t.began());
        ASSERT_TRUE(db.execute(updateRecordSql(QStringLiteral("2"), QStringLiteral("a"))));
        EXPECT_EQ(db.changes(), 1);
        if (commit)
            ASSERT_TRUE(t.commit());
        else
            EXPECT_EQ(readRows(path)[0].second, QStringLiteral("1")) << "not visible before commit";
    }
    db.close();
    EXPECT_EQ(readRows(path)[0].second, QStringLiteral("2"));
}

} // namespace
} // namespace talvenor::testing

namespace talvenor::testing {
namespace {

TEST_F(StoreFolders, BoundValuesStayValues)
{
    const QString path = files.dataFile();
    makeNoteDatabase(path, {{QStringLiteral("a'b"), QStringLiteral("1")},
                            {QStringLiteral("c"), QStringLiteral("2")}});
    Connection db;
    ASSERT_TRUE(db.open(path));
    // A name containing a quote and a value shaped like SQL must both be stored literally.
    const QString hostile = QStringLiteral("x'); delete from [中心数据库]; --");
    ASSERT_TRUE(db.execute(updateRecordWithValuesSql(), {hostile, QStringLiteral("a'b")}));
    EXPECT_EQ(db.changes(), 1);
    // One bound value short fails, and so does one too many below.
    EXPECT_FALSE(db.execute(updateRecordWithValuesSql(), {hostile}));
    EXPECT_FALSE(db.execute(updateRecordWithValuesSql(),
                            {hostile, QStringLiteral("c"), QStringLiteral("d")}));
    // With a rowid, only that row of the name.
    ASSERT_TRUE(db.execute(insertRecordSql(QStringLiteral("c"), QStringLiteral("3"))));
    // Two seeded rows come before it, so the inserted c is row 3. Only that row changes; the first
    // c keeps 2.
    ASSERT_TRUE(
        db.execute(updateRecordWithValuesSql(3), {QStringLiteral("新"), QStringLiteral("c")}));
    EXPECT_EQ(db.changes(), 1);
    db.close();
    EXPECT_EQ(readRows(path), (Rows{{QStringLiteral("a'b"), hostile},
                                    {QStringLiteral("c"), QStringLiteral("2")},
                                    {QStringLiteral("c"), QStringLiteral("新")}}));
}

} // namespace
} // namespace talvenor::testing
