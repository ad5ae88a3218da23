// The embedded template data file: what a first start provisions, opened as the program
// opens it, and written the same on every build.
#include "store_fixture.h"

#include "crypto/record_codec.h"
#include "crypto/scrambler.h"
#include "machine/machine_code.h"

#include <QProcess>

namespace talvenor::testing {
namespace {

// Unlike the support helper of the same name, this one keeps nullopt for a note that does not open
// instead of falling back to the stored text.
std::optional<QString> openNote(const QString& sealed, const QString& password)
{
    return openText(sealed, RecordPassphrase(password));
}

TEST_F(StoreFolders, ProvisionedTemplateOpensWithTheInitialPassword)
{
    const QByteArray bytes = templateDatabaseBytes();
    ASSERT_FALSE(bytes.isEmpty());
    ASSERT_EQ(provisionDataFile(files.programFolder, bytes), ProvisionOutcome::Written);
    // Provisioning must write the template byte for byte.
    EXPECT_EQ(fileBytes(files.dataFile()), bytes);

    Connection db;
    ASSERT_TRUE(db.open(files.dataFile()));
    Recordset config;
    ASSERT_TRUE(config.open(selectConfigSql(), db));
    ASSERT_FALSE(config.isEOF());
    EXPECT_EQ(config.field(0), kConfigKey);
    EXPECT_EQ(config.field(2), kInitialPasswordCheck);
    EXPECT_EQ(config.field(4), QStringLiteral("Talvenor"));
    // Field 1 holds the scrambled geometry. Unscrambled, it splits on ● into three parts, and the
    // first two are compared with lower bounds.
    const QStringList geometry =
        UnscrambleText(config.field(1).value_or(QString())).split(QStringLiteral("●"));
    ASSERT_EQ(geometry.size(), 3);
    EXPECT_GE(geometry[0].toInt(), 15510) << "at least the laid-out client width";
    EXPECT_GE(geometry[1].toInt(), 8940);
    // The machine-code column must differ from this computer's code, so the template is not bound
    // to whatever machine runs the test.
    EXPECT_NE(config.field(3), MachineCode()) << "bound to no real computer";
    config.moveNext();
    EXPECT_TRUE(config.isEOF());

    Recordset records;
    ASSERT_TRUE(records.open(selectAllRecordsSql(), db));
    int count = 0;
    for (; !records.isEOF(); records.moveNext(), ++count) {
        const QString sealed = records.field(1).value_or(QString());
        const std::optional<QString> note = openNote(sealed, kInitialPassword);
        ASSERT_TRUE(note) << records.field(0)->toStdString();
        EXPECT_TRUE(note->contains(QStringLiteral("。"))) << "opens to Chinese text";
        // Sealed again, a note of code-page-936 text is byte for byte what was stored.
        EXPECT_EQ(sealText(*note, RecordPassphrase(kInitialPassword)), sealed);
        // A different password must not open a note to text containing "。". value_or turns a
        // failed open into empty text, which also passes.
        EXPECT_EQ(openNote(sealed, QStringLiteral("tq805318"))
                      .value_or(QString())
                      .contains(QStringLiteral("。")),
                  false);
    }
    // The template holds exactly three projects.
    EXPECT_EQ(count, 3);
}

// Whether a data file still holds only the template's notes decides whether leaving the
// first password dialog may delete it: any note a user wrote must keep it.
TEST_F(StoreFolders, RecordsMatchTemplateOnlyWhileNobodyWroteANote)
{
    const QByteArray bytes = templateDatabaseBytes();
    struct Case
    {
        const char* what;
        QString statement; // run on a freshly provisioned file; empty for none
        bool matches;
    };
    // Changes to the config row (title, binding) keep a match. Any change to the record table
    // breaks it: a note edited or emptied, a project added, deleted or renamed. The rowid lets a
    // case reach a row without knowing its name.
    const Case cases[] = {
        {"as provisioned", QString(), true},
        {"a new title", updateTitleSql(QStringLiteral("我的记事本")), true},
        {"bound to this computer", updateBindingSql(QStringLiteral("M"), kInitialPasswordCheck),
         true},
        {"a note changed",
         QStringLiteral("update [中心数据库] set [记录]=[记录]||'  00' where rowid=2"), false},
        {"a note emptied", QStringLiteral("update [中心数据库] set [记录]='' where rowid=1"),
         false},
        {"a project added", insertRecordSql(QStringLiteral("新项目"), QString()), false},
        {"a project deleted", QStringLiteral("delete from [中心数据库] where rowid=3"), false},
        {"a project renamed",
         QStringLiteral("update [中心数据库] set [任务列表]='改名' where rowid=1"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a freshly provisioned file, so no earlier case's change carries
        // over.
        QFile::remove(files.dataFile());
        ASSERT_EQ(provisionDataFile(files.programFolder, bytes), ProvisionOutcome::Written);
        if (!c.statement.isEmpty()) {
            Connection db;
            ASSERT_TRUE(db.open(files.dataFile()));
            ASSERT_TRUE(db.execute(c.statement));
            // Exactly one changed row shows that the statement took effect, so a non-match comes
            // from that edit and not from a statement that did nothing.
            ASSERT_EQ(db.changes(), 1);
        }
        EXPECT_EQ(recordsMatchTemplate(files.dataFile(), bytes), c.matches);
    }
    // Empty template bytes, a missing file and a file that is not a database all count as not
    // matching.
    EXPECT_FALSE(recordsMatchTemplate(files.dataFile(), QByteArray()));
    QFile::remove(files.dataFile());
    EXPECT_FALSE(recordsMatchTemplate(files.dataFile(), bytes)) << "a missing file";
    writeBytes(files.dataFile(), "not a database");
    EXPECT_FALSE(recordsMatchTemplate(files.dataFile(), bytes));
}

TEST_F(StoreFolders, GeneratorWritesTheSameBytesEveryTime)
{
    const QString out = inProgram(QStringLiteral("again.dll"));
    QProcess generator;
    // Runs the generator as a separate process that writes a fresh file. The output must equal the
    // embedded bytes, so regenerating the template reproduces it exactly.
    generator.start(QStringLiteral(TALVENOR_TEMPLATE_GENERATOR), {out});
    // Waits up to 30 seconds; a timeout fails the test instead of hanging it.
    ASSERT_TRUE(generator.waitForFinished(30000));
    ASSERT_EQ(generator.exitCode(), 0) << generator.readAllStandardError().toStdString();
    EXPECT_EQ(fileBytes(out), templateDatabaseBytes());
}

} // namespace
} // namespace talvenor::testing
