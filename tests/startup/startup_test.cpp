// Start-up as two real processes: the second start brings the first forward and ends
// without touching the data file; a killed first copy never blocks the next start.
#include "app/program_end.h"
#include "app/startup.h"
#include "store/database.h"
#include "store/file_ops.h"
#include "store/statements.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace talvenor {
namespace {

class Startup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_runtime.isValid());
        ASSERT_TRUE(m_program.isValid());
        // A runtime folder of the test's own, so a real running copy is never reached.
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    }

    std::unique_ptr<QProcess> start()
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(m_env);
        p->start(QStringLiteral(TALVENOR_STARTUP_PROBE), {m_program.path()});
        EXPECT_TRUE(p->waitForStarted(5000));
        return p;
    }

    // Waits for the probe to print line; false after 10 s.
    static bool waitForLine(QProcess& p, const QByteArray& line)
    {
        while (!p.canReadLine() || p.readLine().trimmed() != line) {
            if (p.canReadLine())
                continue;
            if (!p.waitForReadyRead(10000))
                return false;
        }
        return true;
    }

    QString dataFile() const { return QDir(m_program.path()).filePath(kDataFileName); }

    QTemporaryDir m_runtime;
    QTemporaryDir m_program;
    QProcessEnvironment m_env;
};

TEST_F(Startup, SecondStartActivatesTheFirstAndLeavesTheDataFileAlone)
{
    auto first = start();
    ASSERT_TRUE(waitForLine(*first, "shown"));
    EXPECT_EQ(QFileInfo(dataFile()).size(), templateDatabaseBytes().size())
        << "provisioned on the first start";
    // Gone, read-only or not: a second start must neither write it again nor change it.
    ASSERT_TRUE(QFile::remove(dataFile()));

    auto second = start();
    ASSERT_TRUE(second->waitForFinished(5000));
    EXPECT_EQ(second->exitCode(), 3);
    EXPECT_EQ(second->readAllStandardOutput().trimmed(), QByteArray("second"));
    EXPECT_TRUE(waitForLine(*first, "activated"));
    EXPECT_TRUE(first->waitForFinished(5000));
    EXPECT_FALSE(QFileInfo::exists(dataFile()));
}

TEST_F(Startup, KilledFirstCopyDoesNotBlockTheNextStart)
{
    auto killed = start();
    ASSERT_TRUE(waitForLine(*killed, "shown"));
    killed->kill(); // SIGKILL: no clean-up runs
    ASSERT_TRUE(killed->waitForFinished(5000));

    auto next = start();
    ASSERT_TRUE(waitForLine(*next, "shown")) << "the next start is the running copy";
    auto third = start();
    ASSERT_TRUE(third->waitForFinished(5000));
    EXPECT_EQ(third->exitCode(), 3);
    EXPECT_TRUE(waitForLine(*next, "activated"));
    EXPECT_TRUE(next->waitForFinished(5000));
}

TEST_F(Startup, WithoutACodePage936ConverterTheProgramRefusesToStartAndTouchesNothing)
{
    qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
    bool shown = false;
    QString title, text;
    {
        StartupModule startup(
            m_program.path(), [&] { shown = true; }, [] {});
        startup.setConverterCheck([] { return false; });
        startup.setRefusal([&](const QString& t, const QString& x) {
            title = t;
            text = x;
        });
        EXPECT_EQ(startup.run(), StartupModule::Outcome::Refused);
    }
    EXPECT_FALSE(shown);
    EXPECT_EQ(title, QStringLiteral("Talvenor 无法启动"));
    EXPECT_TRUE(text.contains(QStringLiteral("代码页 936"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("数据文件没有被改动")));
    EXPECT_FALSE(QFileInfo::exists(dataFile())) << "nothing may be provisioned";

    // The refused start held no instance lock: the next start is the running copy.
    auto next = start();
    EXPECT_TRUE(waitForLine(*next, "shown"));
    next->kill();
    next->waitForFinished(5000);
}

TEST_F(Startup, AnImmediateEndLeavesNoLockFileBesideTheDataFile)
{
    struct CountingEnder final : ProgramEnder
    {
        int ends = 0;
        void endNow() override { ++ends; }
    } inner;
    Connection first, second, other;
    {
        Connection maker;
        ASSERT_TRUE(maker.create(dataFile()));
        ASSERT_TRUE(maker.executeScript(createSchemaSql()));
    }
    const QString otherFile = QDir(m_program.path()).filePath(QStringLiteral("other.dll"));
    {
        Connection maker;
        ASSERT_TRUE(maker.create(otherFile));
        ASSERT_TRUE(maker.executeScript(createSchemaSql()));
    }
    ASSERT_TRUE(first.open(dataFile()));
    ASSERT_TRUE(second.open(dataFile()));
    ASSERT_TRUE(other.open(otherFile));
    ASSERT_TRUE(QFileInfo::exists(lockFilePathFor(dataFile())));

    LockReleasingEnder ender(inner);
    ender.endNow();
    EXPECT_EQ(inner.ends, 1);
    EXPECT_FALSE(QFileInfo::exists(lockFilePathFor(dataFile())));
    EXPECT_FALSE(QFileInfo::exists(lockFilePathFor(otherFile)));
    // Connections closed afterwards (as they would not be in a real end) change nothing.
    first.close();
    second.close();
    other.close();
    EXPECT_FALSE(QFileInfo::exists(lockFilePathFor(dataFile())));
}

} // namespace
} // namespace talvenor
