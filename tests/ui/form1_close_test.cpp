// Ending the program from the main window: the close table in its order (protected, locked
// for good, valid login, logged out), the compaction that replaces the data file, and a
// request to stop the process (a real SIGTERM through its handler) storing a pending edit.
#include "form1_test_util.h"
#include "support/form1_fixture.h"

#include "platform/stop_request.h"

#include <QFile>
#include <QTest>
#include <csignal>
#include <sys/stat.h>

namespace talvenor::fakes {
namespace {

// The file's identity: a compaction replaces the data file with a new one.
quint64 inodeOf(const QString& path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

class Form1Close : public Form1Fixture
{
protected:
    Form1Close()
    {
        writeBoundDataFile(
            QList<StoredProject>{{QStringLiteral("甲"), QStringLiteral("甲的记录")}});
    }
};

enum class AtClose { Protected, LockedForGood, ValidLogin, LoggedOut, LoggedOutAfterIdleLock };

struct CloseCase
{
    AtClose state;
    bool stores;   // the edit reaches the data file
    bool compacts; // the data file is replaced by its compacted copy
};

class Form1CloseTable : public Form1Close, public ::testing::WithParamInterface<CloseCase>
{
};

TEST_P(Form1CloseTable, UserCloseEndsAndStoresOnlyForAValidLogin)
{
    const CloseCase c = GetParam();
    Form1 form(services());
    logIn(form);
    typeAtEnd(form, QStringLiteral("关闭前"));
    switch (c.state) {
    case AtClose::Protected:
        prompts.yesNoAnswers = {true};
        form.YODKp_Click(5); // restore: read-only
        typeAtEnd(form, QStringLiteral("关闭前"));
        break;
    case AtClose::LockedForGood:
        form.setSession(SessionState::LockedForGood, false);
        break;
    case AtClose::ValidLogin:
        break;
    case AtClose::LoggedOut:
        prompts.yesNoAnswers = {};
        form.YODKp_Click(6); // log out (stores the edit)
        typeAtEnd(form, QStringLiteral("x"));
        break;
    case AtClose::LoggedOutAfterIdleLock:
        idle.milliseconds = 60000;
        form.idleLock()->Timer2_Timer();
        form.settleLockStore();
        typeAtEnd(form, QStringLiteral("x"));
        break;
    }
    const std::optional<QString> before = storedNote(QStringLiteral("甲"));
    const quint64 inodeBefore = inodeOf(files.dataFile());

    EXPECT_TRUE(form.Form_QueryUnload(true));
    EXPECT_EQ(ender.ends, 1);
    if (c.stores) {
        EXPECT_EQ(storedNote(QStringLiteral("甲")), QStringLiteral("甲的记录关闭前"));
    } else {
        EXPECT_EQ(storedNote(QStringLiteral("甲")), before);
    }
    EXPECT_EQ(inodeOf(files.dataFile()) != inodeBefore, c.compacts);
    EXPECT_FALSE(QFile::exists(files.compactionTarget()));
}

std::string closeCaseName(const ::testing::TestParamInfo<CloseCase>& info)
{
    switch (info.param.state) {
    case AtClose::Protected:
        return "Protected";
    case AtClose::LockedForGood:
        return "LockedForGood";
    case AtClose::ValidLogin:
        return "ValidLogin";
    case AtClose::LoggedOut:
        return "LoggedOut";
    case AtClose::LoggedOutAfterIdleLock:
        return "LoggedOutAfterIdleLock";
    }
    return "unknown";
}

INSTANTIATE_TEST_SUITE_P(States, Form1CloseTable,
                         ::testing::Values(CloseCase{AtClose::Protected, false, false},
                                           CloseCase{AtClose::LockedForGood, false, false},
                                           CloseCase{AtClose::ValidLogin, true, true},
                                           CloseCase{AtClose::LoggedOut, false, false},
                                           CloseCase{AtClose::LoggedOutAfterIdleLock, false,
                                                     false}),
                         closeCaseName);

TEST_F(Form1Close, CloseByTheSessionStoresThePendingEditWithoutCompaction)
{
    Form1 form(services());
    logIn(form);
    typeAtEnd(form, QStringLiteral("会话结束前"));
    const quint64 inodeBefore = inodeOf(files.dataFile());
    EXPECT_FALSE(form.Form_QueryUnload(false)); // the window may close
    EXPECT_EQ(ender.ends, 0);
    EXPECT_EQ(storedNote(QStringLiteral("甲")), QStringLiteral("甲的记录会话结束前"));
    EXPECT_EQ(inodeOf(files.dataFile()), inodeBefore);
    EXPECT_FALSE(form.textDirty());

    // Locked for good, nothing is stored even then.
    typeAtEnd(form, QStringLiteral("不存"));
    form.setSession(SessionState::LockedForGood, false);
    EXPECT_FALSE(form.Form_QueryUnload(false));
    EXPECT_EQ(storedNote(QStringLiteral("甲")), QStringLiteral("甲的记录会话结束前"));
}

#ifdef Q_OS_LINUX
TEST_F(Form1Close, SigtermStoresTheUnsavedEditThenEnds)
{
    Form1 form(services());
    logIn(form);
    typeAtEnd(form, QStringLiteral("被终止前"));
    {
        StopRequestWatch watch([&form] { form.endOnStopRequest(); });
        ASSERT_TRUE(watch.isWatching());
        ASSERT_EQ(::raise(SIGTERM), 0); // the process survives: the handler only notes it
        ASSERT_TRUE(QTest::qWaitFor([&] { return ender.ends == 1; }, 5000));
    }
    EXPECT_EQ(storedNote(QStringLiteral("甲")), QStringLiteral("甲的记录被终止前"));

    // SIGHUP the same; logged out nothing is written, but the program still ends.
    form.YODKp_Click(6);
    typeAtEnd(form, QStringLiteral("x"));
    {
        StopRequestWatch watch([&form] { form.endOnStopRequest(); });
        ASSERT_EQ(::raise(SIGHUP), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ender.ends == 2; }, 5000));
    }
    EXPECT_EQ(storedNote(QStringLiteral("甲")), QStringLiteral("甲的记录被终止前"));
}
#endif

} // namespace
} // namespace talvenor::fakes
