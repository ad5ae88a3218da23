// The statements: their exact texts, and for plain and hostile values that each one
// changes the rows it names and no others.
#include "store_fixture.h"

namespace talvenor::testing {
namespace {

// Each pair holds a statement as built and the exact text it must equal. The last case shows each
// single quote inside a value doubled, so "x' or '1'='1" stays one quoted literal that ends only
// at the final quote.
TEST(StatementTexts, AreTheStoredTexts)
{
    const std::pair<QString, QString> cases[] = {
        {selectConfigSql(), QStringLiteral("select * from [配置文件]")},
        {selectAllRecordsSql(), QStringLiteral("select * from [中心数据库]")},
        {selectRecordSql(QStringLiteral("工作")),
         QStringLiteral("select * from [中心数据库] where 任务列表='工作'")},
        {insertRecordSql(QStringLiteral("工作"), QStringLiteral("AB  CD")),
         QStringLiteral("INSERT INTO [中心数据库] (任务列表,记录) VALUES ('工作','AB  CD')")},
        {updateRecordSql(QStringLiteral("AB"), QStringLiteral("工作")),
         QStringLiteral("update [中心数据库] set [记录]='AB' where 任务列表='工作'")},
        {deleteRecordSql(QStringLiteral("工作")),
         QStringLiteral("delete from [中心数据库] where 任务列表='工作'")},
        {updateGeometrySql(QStringLiteral("g")),
         QStringLiteral("update [配置文件] set [用户ID]='g' where 序列号='10086'")},
        {updateTitleSql(QStringLiteral("t")),
         QStringLiteral("update [配置文件] set [用户说明]='t' where 序列号='10086'")},
        {updateBindingSql(QStringLiteral("m"), QStringLiteral("c")),
         QStringLiteral(
             "update [配置文件] set [硬件机器码]='m',[用户密码]='c' where 序列号='10086'")},
        {deleteRecordSql(QStringLiteral("x' or '1'='1")),
         QStringLiteral("delete from [中心数据库] where 任务列表='x'' or ''1''=''1'")},
    };
    for (const auto& [actual, expected] : cases)
        EXPECT_EQ(actual, expected);
}

// Five thousand repetitions of a quote followed by 长 give 10,000 characters. Doubling every quote
// makes the literal inside a statement 15,000 characters long.
QString longHostileName()
{
    QString name;
    for (int i = 0; i < 5000; ++i)
        name += QStringLiteral("'长");
    return name; // 10,000 characters, half of them quotes
}

// A function-local static, so the list built on the first call is the one shared by SetUp, the
// test body and the instantiation range, and index i always names the same row. The names are all
// distinct, so selecting, updating or deleting by any one of them should reach exactly one row.
const QStringList& namesInTable()
{
    static const QStringList names = {
        QStringLiteral("plain"),
        QStringLiteral("'"),
        QStringLiteral("''"),
        QStringLiteral("x' or '1'='1"),
        QStringLiteral("a'; delete from [中心数据库]; --"),
        longHostileName(),
        QStringLiteral("项目一"),
        QStringLiteral("x"),
        QStringLiteral("a"),
        QStringLiteral("[中心数据库]\\\"%_"),
    };
    return names;
}

// Gives each row a note that tells which row it came from: index 3 gets "note3".
QString noteOf(int i)
{
    return QStringLiteral("note%1").arg(i);
}

// Every statement for one name, in a file holding all the names of the table.
class StatementPerName : public StoreFolders, public ::testing::WithParamInterface<int>
{
protected:
    // Every parameter gets a fresh file holding all the names in list order, row i carrying
    // noteOf(i). readRows confirms that before any statement runs, and all keeps this baseline so
    // that each later step can build its expected rows from it.
    void SetUp() override
    {
        StoreFolders::SetUp();
        path = files.dataFile();
        Rows rows;
        for (int i = 0; i < namesInTable().size(); ++i)
            rows.emplace_back(namesInTable()[i], noteOf(i));
        makeNoteDatabase(path, rows);
        ASSERT_TRUE(db.open(path));
        ASSERT_EQ(readRows(path), rows);
        all = rows;
    }
    QString path;
    Connection db;
    Rows all;
};

TEST_P(StatementPerName, TouchesItsRowOnly)
{
    const int index = GetParam();
    const QString name = namesInTable()[index];

    // Q3 finds exactly its row.
    Recordset rs;
    ASSERT_TRUE(rs.open(selectRecordSql(name), db));
    ASSERT_FALSE(rs.isEOF());
    EXPECT_EQ(rs.field(0), name);
    EXPECT_EQ(rs.field(1), noteOf(index));
    rs.moveNext();
    // A second row would mean the quoted name matched more than its own row; "x' or '1'='1" taken
    // unquoted would match them all.
    EXPECT_TRUE(rs.isEOF());
    rs.close();

    // E2 with a hostile value changes that note and no other.
    const QString value = name + QStringLiteral("'); drop table [配置文件]; --");
    ASSERT_TRUE(db.execute(updateRecordSql(value, name)));
    Rows expected = all;
    // Rows come back in table order, which is the list order, so the parameter is also the vector
    // index of the row that must change.
    expected[size_t(index)].second = value;
    EXPECT_EQ(readRows(path), expected);

    // E3 removes that row and no other.
    ASSERT_TRUE(db.execute(deleteRecordSql(name)));
    // With distinct names, erasing by index is exactly the one row the delete must remove.
    expected.erase(expected.begin() + index);
    EXPECT_EQ(readRows(path), expected);

    // E1 brings it back, with the value stored exactly.
    ASSERT_TRUE(db.execute(insertRecordSql(name, value)));
    // The test expects the re-inserted row to read back after all the others.
    expected.emplace_back(name, value);
    EXPECT_EQ(readRows(path), expected);

    // E4, E5, E6 take the name as a value: only the config row of key 10086 changes.
    ASSERT_TRUE(
        db.execute(QStringLiteral("INSERT INTO [配置文件] VALUES ('10087','g','c','m','t')")));
    // A second config row with key 10087 was added just before, so a statement that touched more
    // than the 10086 row would show up in it.
    ASSERT_TRUE(db.execute(updateGeometrySql(name)));
    ASSERT_TRUE(db.execute(updateTitleSql(name)));
    ASSERT_TRUE(db.execute(updateBindingSql(name, value)));
    Recordset config;
    ASSERT_TRUE(config.open(selectConfigSql(), db));
    // Columns follow the inserted order (key, g, c, m, t). The geometry, the title and the first
    // binding argument put name in positions 1, 4 and 3. The second binding argument puts value in
    // position 2.
    const QStringList first = {kConfigKey, name, value, name, name};
    const QStringList second = {QStringLiteral("10087"), QStringLiteral("g"), QStringLiteral("c"),
                                QStringLiteral("m"), QStringLiteral("t")};
    // Config rows are expected in insertion order, the 10086 row first.
    for (const QStringList& row : {first, second}) {
        ASSERT_FALSE(config.isEOF());
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(config.field(c), row[c]) << c;
        config.moveNext();
    }
    EXPECT_TRUE(config.isEOF());
    // The config statements must have left the record table just as it was after the re-insert.
    EXPECT_EQ(readRows(path), expected);
}

// One instance per name, with indices 0 to size minus 1. namesInTable is called when the suite is
// registered, so the static list is built then.
INSTANTIATE_TEST_SUITE_P(Names, StatementPerName, ::testing::Range(0, int(namesInTable().size())));

TEST_F(StoreFolders, ValuesThatCouldNeverBeQuotedAreRefusedWhole)
{
    const QString path = files.dataFile();
    makeNoteDatabase(path, {{QStringLiteral("a"), QStringLiteral("1")}});
    Connection db;
    ASSERT_TRUE(db.open(path));
    // The first text has a NUL character inside the quoted name. The second holds two statements.
    // execute must refuse each one, and the single original row read afterwards shows that no part
    // of either ran.
    const QString refused[] = {
        updateRecordSql(QStringLiteral("x"),
                        QStringLiteral("a") + QChar(0) + QStringLiteral("' or '1'='1")),
        QStringLiteral("delete from [中心数据库]; delete from [配置文件]"), // two statements
    };
    for (const QString& statement : refused)
        EXPECT_FALSE(db.execute(statement));
    EXPECT_EQ(readRows(path), (Rows{{QStringLiteral("a"), QStringLiteral("1")}}));
}

} // namespace
} // namespace talvenor::testing
