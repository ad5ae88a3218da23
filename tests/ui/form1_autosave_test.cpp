// The autosave on a real main window: its two timers (the pause after typing, the longest
// wait while typing goes on), a write that never clears a newer edit, and a failure told
// once while the edit stays pending.
#include "form1_test_util.h"
#include "support/form1_fixture.h"

#include <QTest>
#include <QTimer>

namespace talvenor::fakes {
namespace {

class Form1Autosave : public Form1Fixture
{
protected:
    Form1Autosave()
    {
        writeBoundDataFile(
            QList<StoredProject>{{QStringLiteral("甲"), QStringLiteral("甲的记录")},
                                 {QStringLiteral("乙"), QStringLiteral("乙的记录")}});
    }
    static QTimer* timerOf(Form1& form, const char* name)
    {
        return form.findChild<QTimer*>(QString::fromLatin1(name));
    }
    // What the timers do when they run out.
    static void autosave(Form1& form)
    {
        form.autosaveNow();
        form.settleAutosave();
    }
};

TEST_F(Form1Autosave, TypingArmsThePauseAndTheLongestWait)
{
    Form1 form(services());
    logIn(form);
    typeAtEnd(form, QStringLiteral("一"));
    QTimer* pause = timerOf(form, "AutosavePause");
    QTimer* longest = timerOf(form, "AutosaveLongest");
    ASSERT_NE(pause, nullptr);
    ASSERT_NE(longest, nullptr);
    EXPECT_EQ(pause->interval(), 2000);
    EXPECT_EQ(longest->interval(), 30000);
    EXPECT_TRUE(pause->isActive());
    EXPECT_TRUE(longest->isActive());
    // Each keystroke moves the pause on; the longest wait runs from the first one.
    // (A coarse timer may be off by 5 %: the wait is long enough to tell the two apart.)
    QTest::qWait(600);
    typeAtEnd(form, QStringLiteral("二"));
    EXPECT_GT(pause->remainingTime(), 1700);
    EXPECT_LT(longest->remainingTime(), 29700);

    autosave(form);
    EXPECT_EQ(storedNote(QStringLiteral("甲")), QStringLiteral("甲的记录一二"));
    EXPECT_FALSE(form.textDirty());
    EXPECT_FALSE(pause->isActive());
    EXPECT_FALSE(longest->isActive());
    EXPECT_EQ(prompts.count(QStringLiteral("message")), 0);
}

TEST_F(Form1Autosave, AWriteOfAnOlderTextLeavesTheNewerEditPending)
{
    Form1 form(services());
    logIn(form);
    typeAtEnd(form, QStringLiteral("先"));
    form.autosaveNow();                    // the write runs on its thread
    typeAtEnd(form, QStringLiteral("后")); // typed while it writes
    form.settleAutosave();
    EXPECT_EQ(storedNote(QStringLiteral("甲")), QStringLiteral("甲的记录先"));
    EXPECT_TRUE(form.textDirty());
    autosave(form);
    EXPECT_EQ(storedNote(QStringLiteral("甲")), QStringLiteral("甲的记录先后"));
    EXPECT_FALSE(form.textDirty());

    // A switch right after an autosave began stores the newest text, not the older one.
    typeAtEnd(form, QStringLiteral("再"));
    form.autosaveNow();
    typeAtEnd(form, QStringLiteral("最后"));
    pickProject(form, 1);
    form.settleAutosave();
    EXPECT_EQ(storedNote(QStringLiteral("甲")), QStringLiteral("甲的记录先后再最后"));
}

// A pause that ends while the last autosave is still on the disk (here another program holds
// the file) stores the edit as soon as that write ends, not a whole pause later.
TEST_F(Form1Autosave, APauseEndingDuringAWriteStoresTheEditRightAfterIt)
{
    Form1 form(services());
    logIn(form);
    typeAtEnd(form, QStringLiteral("先"));
    Connection other;
    ASSERT_TRUE(other.open(files.dataFile()));
    ASSERT_TRUE(other.execute(QStringLiteral("BEGIN EXCLUSIVE")));
    form.autosaveNow(); // its write waits for the file
    typeAtEnd(form, QStringLiteral("后"));
    form.autosaveNow(); // the pause ends while it waits
    EXPECT_FALSE(timerOf(form, "AutosavePause")->isActive());
    ASSERT_TRUE(other.execute(QStringLiteral("ROLLBACK")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.textDirty(); }, 10000));
    EXPECT_EQ(storedNote(QStringLiteral("甲")), QStringLiteral("甲的记录先后"));
    EXPECT_EQ(prompts.count(QStringLiteral("message")), 0);
}

TEST_F(Form1Autosave, AFailureIsToldOnceAndTheEditStaysPending)
{
    Form1 form(services());
    logIn(form);
    typeAtEnd(form, QStringLiteral("存不进"));
    ASSERT_TRUE(executeOn(files.dataFile(),
                          QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON [中心数据库] "
                                         "BEGIN SELECT RAISE(ABORT, 'disk full'); END"))
                    .ok);
    autosave(form);
    typeAtEnd(form, QStringLiteral("去"));
    autosave(form);
    EXPECT_EQ(prompts.count(QStringLiteral("message")), 1);
    EXPECT_EQ(prompts.shown.last().title, QStringLiteral(" 保存失败！"));
    EXPECT_TRUE(form.textDirty());
    EXPECT_EQ(storedNote(QStringLiteral("甲")), QStringLiteral("甲的记录"));

    ASSERT_TRUE(executeOn(files.dataFile(), QStringLiteral("DROP TRIGGER refuse")).ok);
    autosave(form);
    EXPECT_EQ(storedNote(QStringLiteral("甲")), QStringLiteral("甲的记录存不进去"));
    EXPECT_FALSE(form.textDirty());
}

TEST_F(Form1Autosave, NothingIsWrittenWhereNotesMayNotBeStored)
{
    Form1 form(services());
    logIn(form);
    prompts.yesNoAnswers = {true};
    form.YODKp_Click(5); // restore: read only
    ASSERT_TRUE(form.isProtected());
    const std::optional<QString> before = storedRecord(files.dataFile(), QStringLiteral("甲"));
    typeAtEnd(form, QStringLiteral("只读中"));
    autosave(form);
    EXPECT_EQ(storedRecord(files.dataFile(), QStringLiteral("甲")), before);
}

} // namespace
} // namespace talvenor::fakes
