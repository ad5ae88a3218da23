// The main window on data files that are no note data files: missing, empty, truncated,
// random, another program's database, a folder, a damaged one. Each shows the notice that
// names the file and what is wrong, refuses the login without counting it, and leaves the
// file and the last backup exactly as they were.
#include "form1_test_util.h"
#include "support/form1_fixture.h"

#include "store/file_ops.h"
#include "ui/main/notices.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace talvenor::fakes {
namespace {

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

struct HostileCase
{
    const char* what;
    std::function<void(const QString& dataFile)> make; // turns a good data file into it
    DataFileState state;
    bool withBackup = true;
};

class Form1DataFile : public Form1Fixture, public ::testing::WithParamInterface<HostileCase>
{
};

TEST_P(Form1DataFile, ShowsWhatIsWrongRefusesTheLoginAndTouchesNothing)
{
    const HostileCase& c = GetParam();
    QList<StoredProject> projects;
    for (int i = 0; i < 30; ++i)
        projects.append(
            {QStringLiteral("项目%1").arg(i), QString(3000, QLatin1Char(char('a' + i % 26)))});
    writeBoundDataFile(projects);
    if (c.withBackup) {
        ASSERT_TRUE(QFile::copy(files.dataFile(), files.backupFile()));
    }
    c.make(files.dataFile());
    const QByteArray data = bytesOf(files.dataFile());
    const QByteArray backup = bytesOf(files.backupFile());

    {
        Form1 form(services());
        form.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.startWorkDone(); }, 10000));
        EXPECT_EQ(form.dataFileCheck().state, c.state);
        EXPECT_FALSE(form.startBackupTaken());
        const QString notice = dataFileProblemNotice(
            c.state, files.dataFile(), c.withBackup ? files.backupFile() : QString(), clock.time);
        EXPECT_EQ(form.editorText(), notice);
        EXPECT_TRUE(notice.contains(QDir::toNativeSeparators(files.dataFile())));
        EXPECT_TRUE(notice.contains(QStringLiteral("程序没有改动这个文件")));
        EXPECT_EQ(notice.contains(QDir::toNativeSeparators(files.backupFile())), c.withBackup);
        EXPECT_FALSE(form.textDirty());
        // A password typed at once goes into the password box, never into the editor where
        // it would stand in clear beside the notice.
        EXPECT_EQ(form.focusWidget(), passwordBoxOf(form));

        // The right password is no use, and no attempt counts: the program never ends.
        for (int attempt = 0; attempt < 4; ++attempt) {
            logIn(form);
            EXPECT_TRUE(form.isLoggedOut());
            EXPECT_EQ(form.editorText(), notice);
            EXPECT_EQ(form.focusWidget(), passwordBoxOf(form));
        }
        EXPECT_EQ(form.failedLogins(), 0);
        EXPECT_EQ(ender.ends, 0);
        EXPECT_FALSE(form.textDirty());
        EXPECT_TRUE(form.Form_QueryUnload(true));
    }
    EXPECT_EQ(bytesOf(files.dataFile()), data);
    EXPECT_EQ(bytesOf(files.backupFile()), backup);
    EXPECT_FALSE(QFile::exists(files.lockFile()));
}

void damageLastPage(const QString& path)
{
    QByteArray bytes = bytesOf(path);
    const qsizetype page = 16384;
    ASSERT_GE(bytes.size(), 4 * page);
    for (qsizetype i = bytes.size() - page; i < bytes.size(); ++i)
        bytes[i] = char(0xA5 ^ (i * 31));
    writeBytes(path, bytes);
}

void replaceWithForeignDatabase(const QString& path)
{
    QFile::remove(path);
    Connection other;
    ASSERT_TRUE(other.create(path));
    ASSERT_TRUE(other.execute(QStringLiteral("CREATE TABLE accounts (id, owner, balance)")));
    ASSERT_TRUE(other.execute(QStringLiteral("INSERT INTO accounts VALUES (1, 'x', 2)")));
}

const HostileCase kCases[] = {
    {"missing", [](const QString& p) { QFile::remove(p); }, DataFileState::Missing},
    {"missing_no_backup", [](const QString& p) { QFile::remove(p); }, DataFileState::Missing,
     false},
    {"zero_bytes", [](const QString& p) { writeBytes(p, {}); }, DataFileState::NotADatabase},
    {"truncated", [](const QString& p) { writeBytes(p, bytesOf(p).left(bytesOf(p).size() / 3)); },
     DataFileState::Damaged},
    {"random_bytes",
     [](const QString& p) {
         QByteArray bytes(40000, Qt::Uninitialized);
         for (int i = 0; i < bytes.size(); ++i)
             bytes[i] = char((i * 7919 + 13) >> 3);
         writeBytes(p, bytes);
     },
     DataFileState::NotADatabase},
    {"foreign_database", replaceWithForeignDatabase, DataFileState::ForeignTables},
    {"a_folder",
     [](const QString& p) {
         QFile::remove(p);
         ASSERT_TRUE(QDir().mkpath(p));
     },
     DataFileState::NotAFile},
    {"failed_structural_check", damageLastPage, DataFileState::Damaged},
};

INSTANTIATE_TEST_SUITE_P(Hostile, Form1DataFile, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileCase>& testCase) {
                             return std::string(testCase.param.what);
                         });

TEST_F(Form1Fixture, ASoundDataFileNeverShowsTheNotice)
{
    writeBoundDataFile(QList<StoredProject>{{QStringLiteral("甲"), QStringLiteral("甲的记录")}});
    Form1 form(services());
    form.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.startWorkDone(); }, 10000));
    EXPECT_TRUE(form.dataFileCheck().sound());
    EXPECT_TRUE(form.startBackupTaken());
    EXPECT_EQ(form.editorText(), loginNotice(false, clock.time));
    logIn(form);
    EXPECT_EQ(form.editorText(), QStringLiteral("甲的记录"));
}

// The data file is made the owner's alone and the first notice says so, once; a backup
// folder others may write into gets no copy of the notes, and the notice says why. Either
// way the window works as usual.
TEST_F(Form1Fixture, FilesOthersCouldReachAreMadePrivateOrLeftAloneAndTheUserIsTold)
{
    writeBoundDataFile(QList<StoredProject>{{QStringLiteral("甲"), QStringLiteral("甲的记录")}});
    const QFileDevice::Permissions mine = QFile::ReadOwner | QFile::WriteOwner;
    ASSERT_TRUE(QFile::setPermissions(files.dataFile(), mine | QFile::ReadGroup | QFile::ReadOther |
                                                            QFile::WriteOther));
    ASSERT_TRUE(QFile::setPermissions(files.dataFolder, mine | QFile::ExeOwner | QFile::WriteOther |
                                                            QFile::ExeOther));
    {
        Form1 form(services());
        form.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.startWorkDone(); }, 10000));
        const QFileDevice::Permissions others = QFile::ReadGroup | QFile::WriteGroup |
                                                QFile::ExeGroup | QFile::ReadOther |
                                                QFile::WriteOther | QFile::ExeOther;
        EXPECT_FALSE(QFile::permissions(files.dataFile()) & others);
        EXPECT_TRUE(QFile::permissions(files.dataFile()) & QFile::WriteOwner);
        EXPECT_FALSE(form.startBackupTaken());
        EXPECT_FALSE(QFile::exists(files.backupFile()));
        EXPECT_EQ(form.editorText(), loginNotice(false, clock.time) + dataFileMadePrivateRemark() +
                                         unsafeBackupFolderRemark(files.dataFolder));
        logIn(form);
        EXPECT_EQ(form.editorText(), QStringLiteral("甲的记录"));
    }
    // The next start finds the file private: not a word of it.
    ASSERT_TRUE(QFile::setPermissions(files.dataFolder, mine | QFile::ExeOwner));
    Form1 form(services());
    form.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.startWorkDone(); }, 10000));
    EXPECT_TRUE(form.startBackupTaken());
    EXPECT_EQ(form.editorText(), loginNotice(false, clock.time));
}

} // namespace
} // namespace talvenor::fakes
