// Re-keying a data file: every note opens under the new passphrase only, the config row
// carries the new check and binding, odd records are carried safely, and any failure
// leaves the file exactly as it was.
#include "store_fixture.h"

#include "crypto/record_codec.h"
#include "store/rekey.h"
#include "support/through_codec.h"

#include <QRegularExpression>
#include <QStringList>

namespace talvenor::testing {
namespace {

// Seals a text under the given passphrase through the shared codec helper; makeFile uses it to
// store notes as they were under the old passphrase.
QString seal(const QString& text, const QString& passphrase)
{
    return throughCodec(text, passphrase, true);
}
// Runs the codec helper the other way; the tests compare its output with the plain text to show
// which passphrase a stored note now opens under.
QString open(const QString& stored, const QString& passphrase)
{
    return throughCodec(stored, passphrase, false);
}

// The record passphrases and the password checks are all derived from the same two plain
// passwords, so kOldCheck is the check that matches kOld and kNewCheck the one that matches kNew.
const QString kOld = RecordPassphrase(QStringLiteral("old-password1"));
const QString kNew = RecordPassphrase(QStringLiteral("new-password2"));
// makeFile writes kOldCheck into the config row, and request() passes the same value as the
// expected check, so by default the rekey finds the check it was told to expect.
const QString kOldCheck = PasswordCheck(QStringLiteral("old-password1"));
const QString kNewCheck = PasswordCheck(QStringLiteral("new-password2"));

// Each test builds its own data file at files.dataFile() with makeFile, runs ReencryptAllRecords
// on a fresh connection, and reads the file back through new connections.
class Rekey : public StoreFolders
{
protected:
    // A data file whose config row holds the old check, with these rows; a note of
    // std::nullopt is stored as Null, and a raw note is stored as it is.
    void makeFile(const std::vector<std::tuple<QString, std::optional<QString>, bool>>& rows)
    {
        Connection db;
        ASSERT_TRUE(db.create(files.dataFile()));
        ASSERT_TRUE(db.executeScript(createSchemaSql()));
        // The config row's five values are read back by configField through their positions: 1
        // holds geometry, 2 the password check, 3 the machine name (OTHERPC here, THISPC after a
        // rekey) and 4 the title.
        ASSERT_TRUE(db.execute(QStringLiteral("INSERT INTO [配置文件] VALUES "
                                              "('10086','geometry','%1','OTHERPC','标题')")
                                   .arg(kOldCheck)));
        for (const auto& [name, note, raw] : rows) {
            // A Null note is written as the bare NULL literal, not a quoted string, so the column
            // really holds Null. Any other note is quoted after quoteSqlValue, which also handles
            // names such as 乙's.
            const QString value = !note ? QStringLiteral("NULL")
                                        : QLatin1Char('\'') +
                                              quoteSqlValue(raw ? *note : seal(*note, kOld)) +
                                              QLatin1Char('\'');
            ASSERT_TRUE(db.execute(QStringLiteral("INSERT INTO [中心数据库] VALUES ('%1',%2)")
                                       .arg(quoteSqlValue(name), value)));
        }
    }

    RekeyRequest request() const
    {
        // The last value is the expected password check, which a test can overwrite through
        // expectedPasswordCheck. After a successful rekey, kNewCheck appears at config position 2
        // and THISPC at position 3.
        return {kOld, kNew, kNewCheck, QStringLiteral("THISPC"), kOldCheck};
    }

    // Runs one statement on a connection of its own, so it cannot disturb any transaction on the
    // connection the test is using.
    bool executeOn(const QString& statement)
    {
        Connection db;
        return db.open(files.dataFile()) && db.execute(statement);
    }

    std::optional<QString> configField(int position)
    {
        Connection db;
        // Returns nullopt when the file cannot be opened or the config query fails, so a test can
        // compare the value before and after a rekey even when the file is broken.
        if (!db.open(files.dataFile(), OpenOptions{true, false}))
            return std::nullopt;
        Recordset rs;
        if (!rs.open(selectConfigSql(), db))
            return std::nullopt;
        return rs.field(position);
    }
};

TEST_F(Rekey, EveryNoteOpensUnderTheNewPassphraseOnly)
{
    // With 15001 characters, the note's sealed form runs to many blocks, so the rekey must carry a
    // long value whole.
    const QString long30k = QStringLiteral("长").repeated(15000) + QStringLiteral("尾");
    makeFile({{QStringLiteral("甲"), QStringLiteral("甲的记录\r\n第二行"), false},
              {QStringLiteral("乙's"), QStringLiteral("quote ' inside"), false},
              {QStringLiteral("丙"), long30k, false},
              {QStringLiteral("坏"), QStringLiteral("不是密文 XYZ"), true},
              {QStringLiteral("空"), QString(), true},
              {QStringLiteral("无"), std::nullopt, true}});
    QStringList seen;
    Connection db;
    ASSERT_TRUE(db.open(files.dataFile()));
    const RekeyResult result =
        ReencryptAllRecords(db, request(), [&seen](const QString& name) { seen << name; });
    db.close();
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    // Four rows count as converted: the three sealed notes, plus 坏, whose raw text does not open
    // and is sealed under the new passphrase anyway. The empty note and the Null note are not
    // counted.
    EXPECT_EQ(result.converted, 4);
    EXPECT_TRUE(result.configRowWritten);
    // The callback receives every row name in table order, including the two rows that were not
    // converted.
    EXPECT_EQ(seen,
              QStringList({QStringLiteral("甲"), QStringLiteral("乙's"), QStringLiteral("丙"),
                           QStringLiteral("坏"), QStringLiteral("空"), QStringLiteral("无")}));

    const Rows rows = readRows(files.dataFile());
    ASSERT_EQ(rows.size(), 6u);
    const QString expected[] = {QStringLiteral("甲的记录\r\n第二行"),
                                QStringLiteral("quote ' inside"), long30k,
                                QStringLiteral("不是密文 XYZ")};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(rows[i].first.toStdString());
        EXPECT_EQ(open(rows[i].second, kNew), expected[i]);
        // The new form must differ from what the old passphrase gives, so the rows were actually
        // rewritten and not left as they were.
        EXPECT_NE(open(rows[i].second, kOld), expected[i]);
        // Sealed: only hex digits and the two-space separators reach the file.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{32}(  [0-9A-F]{32})*$"))
                        .match(rows[i].second)
                        .hasMatch());
    }
    // The empty note stays empty and the Null note stays Null; readRows shows Null as <null>.
    EXPECT_EQ(rows[4].second, QString());
    EXPECT_EQ(rows[5].second, QStringLiteral("<null>"));
    EXPECT_EQ(configField(2), kNewCheck);
    EXPECT_EQ(configField(3), QStringLiteral("THISPC"));
    // Only the check and the machine name change; the geometry and title fields are left as they
    // were.
    EXPECT_EQ(configField(1), QStringLiteral("geometry"));
    EXPECT_EQ(configField(4), QStringLiteral("标题"));
}

// Each row is re-keyed by itself: rows that share a name keep their own notes, and a row
// without a name is re-keyed too (a lookup by name never reaches it).
TEST_F(Rekey, RowsSharingANameOrWithoutOneKeepTheirOwnNotes)
{
    makeFile({{QStringLiteral("同"), QStringLiteral("第一条"), false},
              {QStringLiteral("同"), QStringLiteral("第二条"), false}});
    // This row has a Null name, so it is added after makeFile, which always quotes a name.
    ASSERT_TRUE(executeOn(QStringLiteral("INSERT INTO [中心数据库] VALUES (NULL, '%1')")
                              .arg(seal(QStringLiteral("无名"), kOld))));
    Connection db;
    ASSERT_TRUE(db.open(files.dataFile()));
    const RekeyResult result = ReencryptAllRecords(db, request());
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    // All three rows count, including the two that share the name 同 and the one with no name, and
    // each opens to its own text.
    EXPECT_EQ(result.converted, 3);
    db.close();
    const Rows rows = readRows(files.dataFile());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(open(rows[0].second, kNew), QStringLiteral("第一条"));
    EXPECT_EQ(open(rows[1].second, kNew), QStringLiteral("第二条"));
    EXPECT_EQ(open(rows[2].second, kNew), QStringLiteral("无名"));
}

// Every case starts from a fresh file, applies its breakage, then takes a snapshot of the file; a
// failed rekey must leave the bytes, the rows and the check exactly matching that snapshot.
TEST_F(Rekey, AnyFailureLeavesTheFileAsItWas)
{
    struct Case
    {
        const char* what;
        QString breakage; // a statement run on the file before the snapshot
        bool wrongExpectedCheck;
        RekeyResult::Failure failure;
        QString project;
        // Sealing this note again exceeds the codec's limit, so the failure happens while a new
        // form is being built rather than while it is written.
        bool secondNoteUnsealable = false; // 乙 stored raw, too long to be sealed again
    };
    const Case cases[] = {
        {"the second note's update fails",
         QStringLiteral("CREATE TRIGGER fail_on_cue BEFORE UPDATE ON [中心数据库] WHEN "
                        "old.[任务列表]='乙' BEGIN SELECT RAISE(ABORT, 'disk full'); END"),
         false, RekeyResult::Failure::Engine, QStringLiteral("乙")},
        {"the last note's update fails",
         QStringLiteral("CREATE TRIGGER fail_on_cue BEFORE UPDATE ON [中心数据库] WHEN "
                        "old.[任务列表]='丙' BEGIN SELECT RAISE(ABORT, 'disk full'); END"),
         false, RekeyResult::Failure::Engine, QStringLiteral("丙")},
        {"the config row refuses the update",
         QStringLiteral("CREATE TRIGGER fail_on_cue BEFORE UPDATE ON [配置文件] "
                        "BEGIN SELECT RAISE(ABORT, 'read only'); END"),
         false, RekeyResult::Failure::Engine, QString()},
        {"the stored check changed since it was verified", QString(), true,
         RekeyResult::Failure::CheckChanged, QString()},
        {"the config row is missing", QStringLiteral("DELETE FROM [配置文件]"), false,
         RekeyResult::Failure::CheckChanged, QString()},
        {"the second note's update is quietly ignored",
         QStringLiteral("CREATE TRIGGER fail_on_cue BEFORE UPDATE ON [中心数据库] WHEN "
                        "old.[任务列表]='乙' BEGIN SELECT RAISE(IGNORE); END"),
         false, RekeyResult::Failure::Engine, QStringLiteral("乙")},
        {"the config row's update is quietly ignored",
         QStringLiteral("CREATE TRIGGER fail_on_cue BEFORE UPDATE ON [配置文件] "
                        "BEGIN SELECT RAISE(IGNORE); END"),
         false, RekeyResult::Failure::Engine, QString()},
        {"the second note cannot be sealed again", QString(), false,
         RekeyResult::Failure::NoteTooLong, QStringLiteral("乙"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(files.dataFile());
        // A stored text the codec cannot open is sealed as it stands; past half the codec's
        // limit its sealed form would be too long.
        const QString unsealable(kMaxBoxTextLength / 2 + 1, QLatin1Char('Z'));
        makeFile(
            {{QStringLiteral("甲"), QStringLiteral("一"), false},
             c.secondNoteUnsealable
                 ? std::make_tuple(QStringLiteral("乙"), std::optional<QString>(unsealable), true)
                 : std::make_tuple(QStringLiteral("乙"),
                                   std::optional<QString>(QStringLiteral("二")), false),
             {QStringLiteral("丙"), QStringLiteral("三"), false}});
        {
            Connection db;
            ASSERT_TRUE(db.open(files.dataFile()));
            if (!c.breakage.isEmpty()) {
                ASSERT_TRUE(db.execute(c.breakage));
            }
        }
        // The snapshot is taken after the breakage, so the trigger is part of the state the file
        // must return to.
        const QByteArray before = fileBytes(files.dataFile());
        const Rows rowsBefore = readRows(files.dataFile());
        const std::optional<QString> checkBefore = configField(2);

        Connection db;
        ASSERT_TRUE(db.open(files.dataFile()));
        RekeyRequest r = request();
        if (c.wrongExpectedCheck)
            r.expectedPasswordCheck = PasswordCheck(QStringLiteral("someone else"));
        const RekeyResult result = ReencryptAllRecords(db, r);
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_EQ(result.project, c.project);
        // Even when only a later row fails, converted stays 0, because nothing that was converted
        // was kept.
        EXPECT_EQ(result.converted, 0);
        // The connection is usable again afterwards, outside any transaction.
        EXPECT_TRUE(db.execute(QStringLiteral("BEGIN IMMEDIATE")));
        EXPECT_TRUE(db.execute(QStringLiteral("ROLLBACK")));
        db.close();

        EXPECT_EQ(fileBytes(files.dataFile()), before);
        EXPECT_EQ(readRows(files.dataFile()), rowsBefore);
        EXPECT_EQ(configField(2), checkBefore);
        // SQLite's rollback journal sits beside the file under this suffix; if none is left, no
        // write is still pending.
        EXPECT_FALSE(QFile::exists(files.dataFile() + QStringLiteral("-journal")));
    }
}

// More rows than the converter runs ahead: the writer waits for it, it waits for the
// writer, and a failure far into the table stops both with nothing changed.
TEST_F(Rekey, ManyRowsAreWrittenInTableOrder)
{
    std::vector<std::tuple<QString, std::optional<QString>, bool>> rows;
    QStringList names;
    for (int i = 0; i < 60; ++i) {
        names << QStringLiteral("项目%1").arg(i);
        // Repeating the text i%7+1 times gives notes of different lengths, so the sealed forms do
        // not all come out the same size.
        rows.emplace_back(names.last(), QStringLiteral("第%1条记录").arg(i).repeated(i % 7 + 1),
                          false);
    }
    makeFile(rows);
    ASSERT_TRUE(
        executeOn(QStringLiteral("CREATE TRIGGER fail_on_cue BEFORE UPDATE ON [中心数据库] "
                                 "WHEN old.[任务列表]='项目41' BEGIN SELECT RAISE(ABORT, 'disk "
                                 "full'); END")));
    const QByteArray before = fileBytes(files.dataFile());
    QStringList seen;
    {
        Connection db;
        ASSERT_TRUE(db.open(files.dataFile()));
        const RekeyResult result =
            ReencryptAllRecords(db, request(), [&seen](const QString& name) { seen << name; });
        EXPECT_EQ(result.failure, RekeyResult::Failure::Engine);
        EXPECT_EQ(result.project, QStringLiteral("项目41"));
    }
    // The names reach 项目41, the row whose update fails, and no later name appears, so the rekey
    // stops at the first failure.
    EXPECT_EQ(seen, names.mid(0, 42));
    EXPECT_EQ(fileBytes(files.dataFile()), before);

    // With the trigger dropped, the same file must now go through from start to end.
    ASSERT_TRUE(executeOn(QStringLiteral("DROP TRIGGER fail_on_cue")));
    seen.clear();
    Connection db;
    ASSERT_TRUE(db.open(files.dataFile()));
    const RekeyResult result =
        ReencryptAllRecords(db, request(), [&seen](const QString& name) { seen << name; });
    db.close();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.converted, 60);
    EXPECT_EQ(seen, names);
    const Rows stored = readRows(files.dataFile());
    ASSERT_EQ(stored.size(), 60u);
    // Each stored note opens under kNew to its own original text, which shows that no row received
    // a neighbour's note.
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(open(stored[size_t(i)].second, kNew), std::get<1>(rows[size_t(i)]));
}

TEST_F(Rekey, ABusyOrClosedConnectionChangesNothing)
{
    makeFile({{QStringLiteral("甲"), QStringLiteral("一"), false}});
    const QByteArray before = fileBytes(files.dataFile());
    {
        Connection closed;
        // A connection that was never opened fails with Engine rather than being treated as an
        // empty table.
        const RekeyResult result = ReencryptAllRecords(closed, request());
        EXPECT_EQ(result.failure, RekeyResult::Failure::Engine);
    }
    Connection holder;
    ASSERT_TRUE(holder.open(files.dataFile()));
    // The holder takes the write lock first, so the second connection cannot begin its write and
    // its rekey has to fail.
    ASSERT_TRUE(holder.execute(QStringLiteral("BEGIN IMMEDIATE")));
    Connection db;
    ASSERT_TRUE(db.open(files.dataFile(), OpenOptions{false, true, 50}));
    const RekeyResult result = ReencryptAllRecords(db, request());
    EXPECT_EQ(result.failure, RekeyResult::Failure::Engine);
    // The file is compared only after the holder rolls back, so the comparison shows the failed
    // rekey wrote nothing.
    ASSERT_TRUE(holder.execute(QStringLiteral("ROLLBACK")));
    EXPECT_EQ(fileBytes(files.dataFile()), before);
}

} // namespace
} // namespace talvenor::testing
