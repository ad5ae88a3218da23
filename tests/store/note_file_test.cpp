// The note-file operations the windows run: each one against hostile, Null and emoji names
// (it changes the rows it names and no others), what it reports when there is no row, and
// what it reports and leaves behind when the engine refuses; the stored window size.
#include "store_fixture.h"

#include "crypto/scrambler.h"
#include "store/note_file.h"

#include <QFile>
#include <sqlite3.h>

namespace talvenor::testing {
namespace {

// Rows with their rowids, Null kept apart from empty: what a file holds, exactly.
struct StoredRow
{
    qint64 rowid = 0;
    std::optional<QString> name;
    std::optional<QString> note;
    bool operator==(const StoredRow&) const = default;
};
using StoredRows = std::vector<StoredRow>;

StoredRows storedRows(const QString& path)
{
    StoredRows rows;
    Connection db;
    if (!db.open(path, OpenOptions{true, false, kDefaultBusyTimeoutMs}))
        return rows;
    Recordset rs;
    if (!rs.open(QStringLiteral("select rowid, * from [中心数据库] order by rowid"), db))
        return rows;
    for (; !rs.isEOF(); rs.moveNext())
        rows.push_back({rs.field(0).value_or(QString()).toLongLong(), rs.field(1), rs.field(2)});
    return rows;
}

// The config table's rows, every column, in table order.
std::vector<std::vector<std::optional<QString>>> configRows(const QString& path)
{
    std::vector<std::vector<std::optional<QString>>> rows;
    Connection db;
    if (!db.open(path, OpenOptions{true, false, kDefaultBusyTimeoutMs}))
        return rows;
    Recordset rs;
    if (!rs.open(selectConfigSql(), db))
        return rows;
    for (; !rs.isEOF(); rs.moveNext()) {
        std::vector<std::optional<QString>> row;
        for (int c = 0; c < rs.columnCount(); ++c)
            row.push_back(rs.field(c));
        rows.push_back(row);
    }
    return rows;
}

// Names that must never reach another row or change a statement's meaning.
const QString kHostileNames[] = {
    QStringLiteral("工作"),
    QStringLiteral("x' or '1'='1"),
    QStringLiteral("'"),
    QStringLiteral("a'); delete from [中心数据库]; --"),
    QStringLiteral("📒 笔记 🔐"),
    QStringLiteral("%_*?"),
    QStringLiteral("A"), // beside "a": names are compared exactly
    QStringLiteral(" a "),
    QStringLiteral(""),
    QString(1000, QLatin1Char('\'')),
};

class NoteFileTest : public StoreFolders
{
protected:
    void SetUp() override
    {
        StoreFolders::SetUp();
        path = files.dataFile();
    }
    // A note data file with the neighbours every case must leave alone: a Null name, a row
    // with a Null note, and plain names.
    void makeFileWithNeighbours()
    {
        makeNoteDatabase(path, {{QStringLiteral("a"), QStringLiteral("note of a")},
                                {QStringLiteral("b"), QStringLiteral("note of b")}});
        Connection db;
        ASSERT_TRUE(db.open(path));
        ASSERT_TRUE(db.execute(
            QStringLiteral("INSERT INTO [中心数据库] VALUES (NULL, 'note of a Null name')")));
        ASSERT_TRUE(db.execute(QStringLiteral("INSERT INTO [中心数据库] VALUES ('c', NULL)")));
    }
    QString path;
};

TEST_F(NoteFileTest, EachOperationChangesOnlyTheRowItNames)
{
    for (const QString& name : kHostileNames) {
        SCOPED_TRACE(name.left(40).toStdString());
        QFile::remove(path);
        makeFileWithNeighbours();
        const StoredRows neighbours = storedRows(path);
        Connection db;
        ASSERT_TRUE(db.open(path));
        NoteFile file(db);

        // A save before the project exists writes nothing and creates nothing.
        const WriteResult early = file.saveNote(name, QStringLiteral("AB"));
        EXPECT_EQ(early.outcome, WriteOutcome::NoRow);
        EXPECT_TRUE(early.status.ok);
        EXPECT_EQ(storedRows(path), neighbours);

        const AddResult added = file.addProject(name, QStringLiteral("first"));
        ASSERT_EQ(added.outcome, AddOutcome::Added) << added.status.error.toStdString();
        StoredRows expected = neighbours;
        expected.push_back({neighbours.back().rowid + 1, name, QStringLiteral("first")});
        EXPECT_EQ(storedRows(path), expected);

        // A second add of the name writes nothing.
        EXPECT_EQ(file.addProject(name, QStringLiteral("second")).outcome,
                  AddOutcome::AlreadyThere);
        EXPECT_EQ(storedRows(path), expected);

        const NoteRead read = file.readNote(name);
        EXPECT_TRUE(read.found);
        EXPECT_EQ(read.storedNote, QStringLiteral("first"));

        const WriteResult saved = file.saveNote(name, QStringLiteral("saved ' note"));
        EXPECT_EQ(saved.outcome, WriteOutcome::Written) << saved.status.error.toStdString();
        expected.back().note = QStringLiteral("saved ' note");
        EXPECT_EQ(storedRows(path), expected);

        const ProjectNameList list = file.projectNames();
        EXPECT_TRUE(list.status.ok);
        EXPECT_EQ(list.names, (QStringList{QStringLiteral("a"), QStringLiteral("b"),
                                           QStringLiteral("c"), name}));

        EXPECT_EQ(file.deleteProject(name).outcome, WriteOutcome::Written);
        EXPECT_EQ(storedRows(path), neighbours);
        // A deleted project stays deleted: a later save of its text finds no row.
        EXPECT_EQ(file.saveNote(name, QStringLiteral("still in the editor")).outcome,
                  WriteOutcome::NoRow);
        EXPECT_EQ(file.deleteProject(name).outcome, WriteOutcome::NoRow);
        EXPECT_FALSE(file.readNote(name).found);
        EXPECT_EQ(storedRows(path), neighbours);
    }
}

TEST_F(NoteFileTest, NullNamesAndNullNotes)
{
    makeFileWithNeighbours();
    const StoredRows before = storedRows(path);
    Connection db;
    ASSERT_TRUE(db.open(path));
    NoteFile file(db);

    // A Null name is never listed, and no name reaches its row, not even the null text.
    const ProjectNameList list = file.projectNames();
    EXPECT_EQ(list.names,
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_FALSE(list.endedAtListedName);
    EXPECT_EQ(file.saveNote(QString(), QStringLiteral("x")).outcome, WriteOutcome::NoRow);
    EXPECT_EQ(file.deleteProject(QString()).outcome, WriteOutcome::NoRow);
    EXPECT_FALSE(file.readNote(QString()).found);
    EXPECT_EQ(storedRows(path), before);

    // A Null note reads as an empty note, never as another project's text.
    const NoteRead c = file.readNote(QStringLiteral("c"));
    EXPECT_TRUE(c.found);
    EXPECT_TRUE(c.storedNote.isEmpty());
}

TEST_F(NoteFileTest, RowsThatShareANameKeepTheirOwnNotes)
{
    makeNoteDatabase(path, {{QStringLiteral("A"), QStringLiteral("first A")},
                            {QStringLiteral("B"), QStringLiteral("note of B")},
                            {QStringLiteral("A"), QStringLiteral("second A")},
                            {QStringLiteral("C"), QStringLiteral("note of C")}});
    Connection db;
    ASSERT_TRUE(db.open(path));
    NoteFile file(db);

    // The list shows the names up to the one that comes again.
    const ProjectNameList list = file.projectNames();
    EXPECT_EQ(list.names, (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_TRUE(list.endedAtListedName);
    // Names already in the window's list end it the same way.
    const ProjectNameList after = file.projectNames({QStringLiteral("B")});
    EXPECT_EQ(after.names, QStringList{QStringLiteral("A")});
    EXPECT_TRUE(after.endedAtListedName);

    // The save writes the row the editor was loaded from; the second A keeps its note.
    EXPECT_EQ(file.readNote(QStringLiteral("A")).storedNote, QStringLiteral("first A"));
    EXPECT_TRUE(file.saveNote(QStringLiteral("A"), QStringLiteral("edited")).written());
    EXPECT_EQ(readRows(path), (Rows{{QStringLiteral("A"), QStringLiteral("edited")},
                                    {QStringLiteral("B"), QStringLiteral("note of B")},
                                    {QStringLiteral("A"), QStringLiteral("second A")},
                                    {QStringLiteral("C"), QStringLiteral("note of C")}}));

    // Deleting the project takes every row of its name: none is left to bring it back.
    EXPECT_TRUE(file.deleteProject(QStringLiteral("A")).written());
    EXPECT_EQ(readRows(path), (Rows{{QStringLiteral("B"), QStringLiteral("note of B")},
                                    {QStringLiteral("C"), QStringLiteral("note of C")}}));
}

// The list is read from the project-name index when the file has one (names in name
// order there) and from the table otherwise: both give the names in table order, without
// the Null name, ending before the first row that repeats a name or names one listed.
TEST_F(NoteFileTest, TheListIsTheSameFromTheIndexAsFromTheTable)
{
    const QStringList upToRepeat{QStringLiteral("z"), QStringLiteral("m"), QStringLiteral("项目10"),
                                 QStringLiteral("项目9")};
    for (const bool withIndex : {true, false}) {
        SCOPED_TRACE(withIndex ? "from the index" : "from the table");
        QFile::remove(path);
        // Out of name order; the first repeat in table order ("m", row 6) comes before the
        // repeat of the first name ("z", row 7); a deleted row left a gap; a Null name.
        makeNoteDatabase(path, {{QStringLiteral("z"), QStringLiteral("1")},
                                {QStringLiteral("m"), QStringLiteral("2")},
                                {QStringLiteral("gone"), QStringLiteral("3")},
                                {QStringLiteral("项目10"), QStringLiteral("4")},
                                {QStringLiteral("项目9"), QStringLiteral("5")},
                                {QStringLiteral("m"), QStringLiteral("6")},
                                {QStringLiteral("z"), QStringLiteral("7")},
                                {QStringLiteral("b"), QStringLiteral("8")}});
        Connection db;
        ASSERT_TRUE(db.open(path));
        ASSERT_TRUE(db.execute(deleteRecordWithValuesSql(), {QStringLiteral("gone")}));
        ASSERT_TRUE(db.execute(QStringLiteral("INSERT INTO [中心数据库] VALUES (NULL, 'x')")));
        if (!withIndex) {
            ASSERT_TRUE(db.execute(QStringLiteral("DROP INDEX [任务列表索引]")));
        }
        NoteFile file(db);

        const ProjectNameList all = file.projectNames();
        EXPECT_TRUE(all.status.ok);
        EXPECT_EQ(all.names, upToRepeat);
        EXPECT_TRUE(all.endedAtListedName);
        const ProjectNameList afterListed = file.projectNames({QStringLiteral("项目10")});
        EXPECT_EQ(afterListed.names, (QStringList{QStringLiteral("z"), QStringLiteral("m")}));
        EXPECT_TRUE(afterListed.endedAtListedName);
        // Without repeats the list runs to the end.
        ASSERT_TRUE(db.execute(deleteRecordWithValuesSql(), {QStringLiteral("m")}));
        ASSERT_TRUE(db.execute(deleteRecordWithValuesSql(), {QStringLiteral("z")}));
        const ProjectNameList rest = file.projectNames();
        EXPECT_EQ(rest.names, (QStringList{QStringLiteral("项目10"), QStringLiteral("项目9"),
                                           QStringLiteral("b")}));
        EXPECT_FALSE(rest.endedAtListedName);
    }
}

TEST_F(NoteFileTest, ConfigRowIsReadAndItsTitleAndSizeStored)
{
    makeNoteDatabase(path, {});
    Connection db;
    ASSERT_TRUE(db.open(path));
    NoteFile file(db);

    const ConfigRead read = file.readConfig();
    ASSERT_TRUE(read.row);
    EXPECT_EQ(read.row->windowGeometry, QStringLiteral("g"));
    EXPECT_EQ(read.row->passwordCheck, QStringLiteral("c"));
    EXPECT_EQ(read.row->machineCode, QStringLiteral("m"));
    EXPECT_EQ(read.row->title, QStringLiteral("t"));

    const QString title = QStringLiteral("我的'笔记' 📒");
    EXPECT_TRUE(file.storeTitle(title).written());
    const QString geometry = encodeWindowGeometry(12000, 9000, QStringLiteral("HOST"));
    EXPECT_TRUE(file.storeWindowGeometry(geometry).written());
    const ConfigRead again = file.readConfig();
    ASSERT_TRUE(again.row);
    EXPECT_EQ(again.row->title, title);
    EXPECT_EQ(again.row->windowGeometry, geometry);
    EXPECT_EQ(again.row->passwordCheck, QStringLiteral("c")) << "other fields stay";
    EXPECT_EQ(again.row->machineCode, QStringLiteral("m"));
}

TEST_F(NoteFileTest, ConfigWritesFindNoRowWithoutTheKeyedRow)
{
    struct Case
    {
        const char* what;
        const char* configRows;
        bool readsARow;
    };
    const Case cases[] = {
        {"an empty config table", "", false},
        {"a row with another key", "INSERT INTO [配置文件] VALUES ('10087','g','c','m','t')", true},
        {"a row with a Null key", "INSERT INTO [配置文件] VALUES (NULL,'g','c','m','t')", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path);
        {
            Connection db;
            ASSERT_TRUE(db.create(path));
            ASSERT_TRUE(db.executeScript(createSchemaSql()));
            if (*c.configRows) {
                ASSERT_TRUE(db.execute(QString::fromUtf8(c.configRows)));
            }
        }
        const auto before = configRows(path);
        Connection db;
        ASSERT_TRUE(db.open(path));
        NoteFile file(db);
        EXPECT_EQ(file.readConfig().row.has_value(), c.readsARow);
        // Reported as no row, never as written: the size or title did not reach the file.
        EXPECT_EQ(file.storeTitle(QStringLiteral("new")).outcome, WriteOutcome::NoRow);
        EXPECT_EQ(file.storeWindowGeometry(QStringLiteral("new")).outcome, WriteOutcome::NoRow);
        EXPECT_EQ(configRows(path), before);
    }
}

// One operation of the note file, run for the failure table.
struct Operation
{
    const char* name;
    bool writes;
    std::function<DbResult(NoteFile&)> run; // the status; success when the outcome is no failure
};

const Operation kOperations[] = {
    {"save", true,
     [](NoteFile& f) {
         const WriteResult r = f.saveNote(QStringLiteral("a"), QStringLiteral("new note"));
         EXPECT_NE(r.outcome == WriteOutcome::Failed, r.status.ok);
         return r.status;
     }},
    {"add", true,
     [](NoteFile& f) {
         const AddResult r = f.addProject(QStringLiteral("new"), QStringLiteral("first"));
         EXPECT_NE(r.outcome == AddOutcome::Failed, r.status.ok);
         return r.status;
     }},
    {"delete", true,
     [](NoteFile& f) {
         const WriteResult r = f.deleteProject(QStringLiteral("a"));
         EXPECT_NE(r.outcome == WriteOutcome::Failed, r.status.ok);
         return r.status;
     }},
    {"title", true,
     [](NoteFile& f) {
         const WriteResult r = f.storeTitle(QStringLiteral("new title"));
         EXPECT_NE(r.outcome == WriteOutcome::Failed, r.status.ok);
         return r.status;
     }},
    {"geometry", true,
     [](NoteFile& f) {
         const WriteResult r = f.storeWindowGeometry(encodeWindowGeometry(9000, 6000, {}));
         EXPECT_NE(r.outcome == WriteOutcome::Failed, r.status.ok);
         return r.status;
     }},
    {"list", false,
     [](NoteFile& f) {
         const ProjectNameList r = f.projectNames();
         EXPECT_TRUE(r.status.ok || r.names.isEmpty());
         return r.status;
     }},
    {"read note", false,
     [](NoteFile& f) {
         const NoteRead r = f.readNote(QStringLiteral("a"));
         EXPECT_TRUE(r.status.ok || !r.found);
         return r.status;
     }},
    {"read config", false,
     [](NoteFile& f) {
         const ConfigRead r = f.readConfig();
         EXPECT_TRUE(r.status.ok || !r.row);
         return r.status;
     }},
};

// How a connection is made to fail; readsToo: reads fail as well as writes.
struct Fault
{
    const char* name;
    std::function<void(Connection& db, Connection& holder, const QString& path)> make;
    DbFailure kind;
    bool readsToo;
};

TEST_F(NoteFileTest, EveryOperationReportsTheFaultAndLeavesTheFileAsItWas)
{
    const Fault faults[] = {
        {"the connection is closed", [](Connection&, Connection&, const QString&) {},
         DbFailure::Closed, true},
        {"another connection holds the file",
         [](Connection& db, Connection& holder, const QString& p) {
             ASSERT_TRUE(db.open(p, OpenOptions{false, false, 50}));
             ASSERT_TRUE(holder.open(p));
             ASSERT_TRUE(holder.execute(QStringLiteral("BEGIN EXCLUSIVE")));
         },
         DbFailure::Busy, true},
        {"the file is open read-only",
         [](Connection& db, Connection&, const QString& p) {
             ASSERT_TRUE(db.open(p, OpenOptions{true, false, 50}));
         },
         DbFailure::ReadOnly, false},
        {"the file lacks the note tables",
         [](Connection& db, Connection&, const QString& p) {
             ASSERT_TRUE(db.open(p));
             ASSERT_TRUE(db.execute(QStringLiteral("DROP TABLE [中心数据库]")));
             ASSERT_TRUE(db.execute(QStringLiteral("DROP TABLE [配置文件]")));
             ASSERT_TRUE(db.execute(QStringLiteral("CREATE TABLE other (x TEXT)")));
         },
         DbFailure::MissingTable, true},
    };
    for (const Fault& fault : faults) {
        for (const Operation& op : kOperations) {
            if (!op.writes && !fault.readsToo)
                continue;
            SCOPED_TRACE(std::string(fault.name) + " / " + op.name);
            QFile::remove(path);
            makeNoteDatabase(path, {{QStringLiteral("a"), QStringLiteral("note of a")}});
            Connection db;
            Connection holder;
            fault.make(db, holder, path);
            const QByteArray before = fileBytes(path);
            NoteFile file(db);
            const DbResult status = op.run(file);
            EXPECT_FALSE(status.ok);
            EXPECT_STREQ(dbFailureName(status.kind), dbFailureName(fault.kind))
                << status.error.toStdString();
            holder.close();
            EXPECT_FALSE(db.inTransaction()) << "a failed write leaves no transaction open";
            db.close();
            EXPECT_EQ(fileBytes(path), before) << "the file is as it was";
        }
    }
}

TEST_F(NoteFileTest, AFullFileRefusesTheWriteAndKeepsTheOldNote)
{
    makeNoteDatabase(path, {{QStringLiteral("a"), QStringLiteral("note of a")}});
    const Rows before = readRows(path);
    Connection db;
    ASSERT_TRUE(db.open(path));
    // The file may not grow by a page (the limit never goes below the file's size): the
    // size limit stands for a full disk.
    ASSERT_TRUE(db.execute(QStringLiteral("PRAGMA max_page_count=1")));
    NoteFile file(db);
    const QString big(300000, QLatin1Char('F'));

    const WriteResult saved = file.saveNote(QStringLiteral("a"), big);
    EXPECT_EQ(saved.outcome, WriteOutcome::Failed);
    EXPECT_EQ(saved.status.kind, DbFailure::Full) << saved.status.error.toStdString();
    const AddResult added = file.addProject(QStringLiteral("b"), big);
    EXPECT_EQ(added.outcome, AddOutcome::Failed);
    EXPECT_EQ(added.status.kind, DbFailure::Full);
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(readRows(path), before);

    // A write that fits still goes through on the same connection.
    EXPECT_TRUE(file.saveNote(QStringLiteral("a"), QStringLiteral("short")).written());
    EXPECT_EQ(file.readNote(QStringLiteral("a")).storedNote, QStringLiteral("short"));
}

TEST_F(NoteFileTest, AWriteInsideTheCallersTransactionIsTheCallers)
{
    makeNoteDatabase(path, {{QStringLiteral("a"), QStringLiteral("note of a")}});
    Connection db;
    ASSERT_TRUE(db.open(path));
    NoteFile file(db);
    {
        TransactionGuard t(db);
        ASSERT_TRUE(t.began());
        EXPECT_TRUE(file.saveNote(QStringLiteral("a"), QStringLiteral("changed")).written());
        EXPECT_EQ(file.addProject(QStringLiteral("b"), QStringLiteral("1")).outcome,
                  AddOutcome::Added);
        EXPECT_TRUE(db.inTransaction()) << "the caller's transaction is still open";
    } // rolled back
    EXPECT_EQ(readRows(path), (Rows{{QStringLiteral("a"), QStringLiteral("note of a")}}));
}

TEST_F(NoteFileTest, SavingInTheFileUsesAConnectionOfItsOwn)
{
    makeNoteDatabase(path, {{QStringLiteral("A"), QStringLiteral("first A")},
                            {QStringLiteral("A"), QStringLiteral("second A")}});
    // As saveNote: the first row of the name only, and no row made for another name.
    EXPECT_TRUE(saveNoteInFile(path, QStringLiteral("A"), QStringLiteral("edited")).written());
    const WriteResult none = saveNoteInFile(path, QStringLiteral("B"), QStringLiteral("x"));
    EXPECT_EQ(none.outcome, WriteOutcome::NoRow);
    EXPECT_TRUE(none.status.ok);
    EXPECT_EQ(readRows(path), (Rows{{QStringLiteral("A"), QStringLiteral("edited")},
                                    {QStringLiteral("A"), QStringLiteral("second A")}}));
    EXPECT_EQ(openConnectionCount(path), 0) << "its connection is closed again";

    // A file that is not there is not made: the open's failure is the save's.
    const QString gone = path + QStringLiteral(".gone");
    const WriteResult failed = saveNoteInFile(gone, QStringLiteral("A"), QStringLiteral("x"));
    EXPECT_EQ(failed.outcome, WriteOutcome::Failed);
    EXPECT_EQ(failed.status.kind, DbFailure::CantOpen) << failed.status.error.toStdString();
    EXPECT_FALSE(QFile::exists(gone));
}

// The stored window size: the bytes the windows have always stored, and what reads back.
TEST(WindowGeometry, EncodesTheStoredBytesAndDecodesThem)
{
    // The template data file was written by the generator with the stored format; encoding
    // its size must give its bytes exactly, and decoding them its size.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("dovex.dll"));
    writeBytes(path, templateDatabaseBytes());
    Connection db;
    ASSERT_TRUE(db.open(path, OpenOptions{true, false, kDefaultBusyTimeoutMs}));
    const ConfigRead config = NoteFile(db).readConfig();
    ASSERT_TRUE(config.row && config.row->windowGeometry);
    EXPECT_EQ(encodeWindowGeometry(15630, 9390, QStringLiteral("TALVENOR")),
              *config.row->windowGeometry);
    const StoredWindowSize templateSize = decodeWindowGeometry(*config.row->windowGeometry);
    EXPECT_EQ(templateSize.widthTwips, 15630);
    EXPECT_EQ(templateSize.heightTwips, 9390);

    // The bytes a window of 12000 x 9000 twips on computer HOST has always stored.
    EXPECT_EQ(encodeWindowGeometry(12000, 9000, QStringLiteral("HOST")),
              QStringLiteral("zb&cDa0ccbqaUc2c4bccybqb_c8cHa|cDb"));
    // Sizes are stored in whole twips, rounded; the computer name follows.
    EXPECT_EQ(UnscrambleText(encodeWindowGeometry(12000.4, 8999.5, QStringLiteral("主机-1"))),
              QStringLiteral("12000●9000●主机-1"));

    struct Case
    {
        QString plain;
        std::optional<double> width, height;
    };
    const Case cases[] = {
        {QStringLiteral("12000●9000●HOST"), 12000, 9000},
        {QStringLiteral(" 800 ●600"), 800, 600},
        {QStringLiteral("800"), 800, std::nullopt},
        {QStringLiteral("x●600●HOST"), std::nullopt, 600},
        {QStringLiteral("0●-5●HOST"), std::nullopt, std::nullopt},
        {QStringLiteral("1e7●nan●HOST"), std::nullopt, std::nullopt},
        {QStringLiteral("1000000●1000001"), 1000000, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain.toStdString());
        const StoredWindowSize size = decodeWindowGeometry(ScrambleText(c.plain));
        EXPECT_EQ(size.widthTwips, c.width);
        EXPECT_EQ(size.heightTwips, c.height);
    }
    // A value that is no scrambled text gives no size at all.
    for (const QString& stored : {QString(), QStringLiteral("g"), QStringLiteral("●●")}) {
        const StoredWindowSize size = decodeWindowGeometry(stored);
        EXPECT_FALSE(size.widthTwips || size.heightTwips) << stored.toStdString();
    }
}

} // namespace
} // namespace talvenor::testing
