// The lock holds: whatever is open when it comes (a prompt, a menu, the password dialog, the
// finders) closes and never acts afterwards; the note leaves the screen even when it cannot
// be stored, and an edit the lock could not store comes back after the next login.
#include "form1_test_util.h"
#include "support/form1_fixture.h"

#include "ui/main/export_dialog.h"
#include "ui/main/find_bar.h"
#include "ui/main/idle_lock.h"
#include "ui/main/note_search_window.h"
#include "ui/main/notices.h"
#include "ui/password/form2.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace talvenor::fakes {
namespace {

class Form1Lock : public Form1Fixture
{
public:
    // The table's steps reach these.
    using Form1Fixture::files;
    using Form1Fixture::prompts;
    using Form1Fixture::tempDir;

    Form1Lock()
    {
        writeBoundDataFile(
            QList<StoredProject>{{QStringLiteral("甲"), QStringLiteral("甲的记录")},
                                 {QStringLiteral("乙"), QStringLiteral("乙的记录")}});
    }
    // A minute without input, as Timer2 sees it.
    void idleMinute(Form1& form)
    {
        idle.milliseconds = 60000;
        form.idleLock()->Timer2_Timer();
        idle.milliseconds = 0;
    }
    void expectLocked(Form1& form)
    {
        EXPECT_EQ(form.sessionState(), SessionState::LoggedOut);
        EXPECT_FALSE(form.isLoginValid());
        EXPECT_EQ(form.editorText(), idleLockNotice(clock.time));
        EXPECT_EQ(form.focusWidget(), passwordBoxOf(form));
        EXPECT_TRUE(form.sessionInvariantsHold());
    }
};

// The editor menu's item of that object name, chosen.
void chooseMenuItem(Form1& form, const char* name)
{
    auto* item = form.YODK()->findChild<QAction*>(QString::fromLatin1(name));
    ASSERT_NE(item, nullptr);
    item->trigger();
}

// What is open when the lock comes, and what must not have happened once it is answered.
struct OpenAtLock
{
    const char* name;
    std::function<void(Form1Lock&, Form1&)> open; // opens it; the lock comes while it is up
    std::function<void(Form1Lock&, Form1&)> afterwards;
};

class Form1LockTable : public Form1Lock, public ::testing::WithParamInterface<OpenAtLock>
{
};

TEST_P(Form1LockTable, NothingOpenAtTheLockActsAfterIt)
{
    // Closed by the lock, or answered in the moment before it closed: neither acts.
    for (const bool promptCloses : {true, false}) {
        SCOPED_TRACE(promptCloses ? "the prompt closes" : "the prompt is answered anyway");
        ASSERT_TRUE(QFile::remove(files.dataFile()));
        writeBoundDataFile(
            QList<StoredProject>{{QStringLiteral("甲"), QStringLiteral("甲的记录")},
                                 {QStringLiteral("乙"), QStringLiteral("乙的记录")}});
        prompts = ScriptedPrompts();
        prompts.honourCancel = promptCloses;
        Form1 form(services());
        form.show();
        logIn(form);
        ASSERT_TRUE(form.isLoginValid());
        // The prompt's answer is Yes or a name: what a passer-by would give it.
        prompts.yesNoAnswers = {true, true};
        prompts.textAnswers = {QStringLiteral("路人的项目"), QStringLiteral("路人的标题")};
        prompts.whileOpen = [this, &form] { idleMinute(form); };
        GetParam().open(*this, form);
        form.settleLockStore();
        expectLocked(form);
        EXPECT_GE(prompts.cancelAllCalls, 1);
        GetParam().afterwards(*this, form);
        EXPECT_EQ(storedProjectNames(files.dataFile()),
                  (QStringList{QStringLiteral("甲"), QStringLiteral("乙")}));
        EXPECT_EQ(storedNote(QStringLiteral("甲")), QStringLiteral("甲的记录"));
        EXPECT_EQ(storedConfigField(files.dataFile(), 4), QStringLiteral("测试记事本"));
        EXPECT_EQ(ender.ends, 0);
    }
}

const OpenAtLock kOpenAtLock[] = {
    {"DeleteConfirmation", [](Form1Lock&, Form1& form) { form.YODKp_Click(1); },
     [](Form1Lock&, Form1& form) { EXPECT_EQ(listOf(form)->count(), 2); }},
    {"RestoreConfirmation", [](Form1Lock&, Form1& form) { form.YODKp_Click(5); },
     [](Form1Lock&, Form1& form) { EXPECT_FALSE(form.isProtected()); }},
    {"NewProjectName", [](Form1Lock&, Form1& form) { form.YODKp_Click(0); },
     [](Form1Lock&, Form1& form) { EXPECT_EQ(listOf(form)->count(), 2); }},
    {"TitleInput", [](Form1Lock&, Form1& form) { form.YODKp_Click(3); },
     [](Form1Lock&, Form1& form) { EXPECT_NE(form.windowTitle(), QStringLiteral("路人的标题")); }},
    {"FailedSaveMessageDuringASwitch",
     [](Form1Lock& t, Form1& form) {
         typeAtEnd(form, QStringLiteral("切换时的修改"));
         // The switch's save fails; its message is up when the lock comes.
         ASSERT_TRUE(executeOn(t.files.dataFile(),
                               QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON [中心数据库] "
                                              "BEGIN SELECT RAISE(ABORT, 'disk full'); END"))
                         .ok);
         pickProject(form, 1);
     },
     [](Form1Lock& t, Form1& form) {
         // The edit was sealed at the lock; the store failed too, so it is kept for the login.
         EXPECT_TRUE(form.hasSealedEdit());
         ASSERT_TRUE(executeOn(t.files.dataFile(), QStringLiteral("DROP TRIGGER refuse")).ok);
     }},
    {"EditorMenu",
     [](Form1Lock& t, Form1& form) {
         // The menu is up when the lock comes; the item is chosen afterwards.
         form.setPopupHandler([&t, &form](QMenu*, const QPoint&) {
             t.idleMinute(form);
             form.YODKp_Click(1);
         });
         t.prompts.whileOpen = nullptr;
         form.unTXT_MouseDown(Qt::RightButton, QPoint(10, 10));
     },
     [](Form1Lock& t, Form1&) { EXPECT_EQ(t.prompts.count(QStringLiteral("yesno")), 0); }},
    {"PasswordChangeDialog",
     [](Form1Lock& t, Form1& form) {
         t.prompts.whileOpen = nullptr;
         form.Form_KeyDown(Form1::kKeyF1);
         ASSERT_NE(form.passwordDialog(), nullptr);
         t.idleMinute(form);
     },
     [](Form1Lock&, Form1& form) { EXPECT_EQ(form.passwordDialog(), nullptr); }},
    {"MigrationDialog",
     [](Form1Lock& t, Form1& form) {
         t.prompts.whileOpen = nullptr;
         form.Form_KeyDown(Form1::kKeyF2);
         ASSERT_NE(form.passwordDialog(), nullptr);
         t.idleMinute(form);
     },
     [](Form1Lock&, Form1& form) { EXPECT_EQ(form.passwordDialog(), nullptr); }},
    {"FindBarAndSearchWindow",
     [](Form1Lock& t, Form1& form) {
         t.prompts.whileOpen = nullptr;
         form.openFindBar();
         form.openNoteSearch();
         ASSERT_TRUE(form.findBar()->isVisible());
         ASSERT_TRUE(form.noteSearchWindow()->isVisible());
         t.idleMinute(form);
     },
     [](Form1Lock&, Form1& form) {
         EXPECT_FALSE(form.findBar()->isVisible());
         EXPECT_FALSE(form.noteSearchWindow()->isVisible());
     }},
    {"ExportLoginPassword",
     [](Form1Lock& t, Form1& form) {
         t.prompts.passwordAnswers = {QStringLiteral("secret77")};
         t.prompts.pathAnswers = {t.tempDir.filePath(QStringLiteral("passer-by.zip"))};
         chooseMenuItem(form, "YODK_export");
     },
     [](Form1Lock& t, Form1&) {
         EXPECT_EQ(t.prompts.count(QStringLiteral("savefile")), 0);
         EXPECT_FALSE(QFile::exists(t.tempDir.filePath(QStringLiteral("passer-by.zip"))));
     }},
    {"ExportDialog",
     [](Form1Lock& t, Form1& form) {
         t.prompts.whileOpen = nullptr;
         t.prompts.passwordAnswers = {QStringLiteral("secret77")};
         t.prompts.pathAnswers = {t.tempDir.filePath(QStringLiteral("passer-by.zip"))};
         QTimer::singleShot(0, &form, [&t, &form] {
             ExportDialog* dialog = form.exportDialog();
             ASSERT_NE(dialog, nullptr);
             auto* first = dialog->findChild<QLineEdit*>(QStringLiteral("exportPassword_0"));
             auto* second = dialog->findChild<QLineEdit*>(QStringLiteral("exportPassword_1"));
             first->setText(QStringLiteral("passer-by-1"));
             second->setText(QStringLiteral("passer-by-1"));
             t.idleMinute(form);
             // Closed with its boxes wiped; an OK given in the same moment acts on nothing.
             EXPECT_TRUE(first->text().isEmpty());
             EXPECT_TRUE(second->text().isEmpty());
             EXPECT_FALSE(dialog->isVisible());
             dialog->findChild<QPushButton*>(QStringLiteral("exportOk"))->click();
         });
         chooseMenuItem(form, "YODK_export");
     },
     [](Form1Lock& t, Form1&) {
         EXPECT_EQ(t.prompts.count(QStringLiteral("savefile")), 0);
         EXPECT_FALSE(QFile::exists(t.tempDir.filePath(QStringLiteral("passer-by.zip"))));
     }},
    {"ExportFileDialog",
     [](Form1Lock& t, Form1& form) {
         t.prompts.whileOpen = nullptr;
         t.prompts.passwordAnswers = {QStringLiteral("secret77")};
         t.prompts.pathAnswers = {t.tempDir.filePath(QStringLiteral("passer-by.zip"))};
         QTimer::singleShot(0, &form, [&t, &form] {
             ExportDialog* dialog = form.exportDialog();
             ASSERT_NE(dialog, nullptr);
             for (const char* box : {"exportPassword_0", "exportPassword_1"})
                 dialog->findChild<QLineEdit*>(QString::fromLatin1(box))
                     ->setText(QStringLiteral("passer-by-1"));
             // The lock comes while the file dialog is up.
             t.prompts.whileOpen = [&t, &form] { t.idleMinute(form); };
             dialog->findChild<QPushButton*>(QStringLiteral("exportOk"))->click();
         });
         chooseMenuItem(form, "YODK_export");
     },
     [](Form1Lock& t, Form1&) {
         EXPECT_EQ(t.prompts.count(QStringLiteral("savefile")), 1);
         EXPECT_FALSE(QFile::exists(t.tempDir.filePath(QStringLiteral("passer-by.zip"))));
     }},
    {"ImportFileDialog",
     [](Form1Lock& t, Form1& form) {
         const QString text = t.tempDir.filePath(QStringLiteral("路人.txt"));
         QFile file(text);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         file.write("passer-by");
         file.close();
         t.prompts.openFilesAnswers = {{text}};
         chooseMenuItem(form, "YODK_import");
     },
     [](Form1Lock& t, Form1& form) {
         EXPECT_EQ(t.prompts.count(QStringLiteral("openfiles")), 1);
         EXPECT_EQ(listOf(form)->count(), 2);
     }},
};

INSTANTIATE_TEST_SUITE_P(Open, Form1LockTable, ::testing::ValuesIn(kOpenAtLock),
                         [](const ::testing::TestParamInfo<OpenAtLock>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(Form1Lock, TheFirstPasswordDialogClosesAtTheLockAndComesBackAtTheNextLogin)
{
    ASSERT_TRUE(QFile::remove(files.dataFile()));
    provisionFromTemplate();
    Form1 form(services());
    form.show();
    logIn(form, kInitialPassword);
    ASSERT_NE(form.passwordDialog(), nullptr);
    ASSERT_EQ(form.passwordDialog()->mode(), Form2::Mode::Initial);
    idleMinute(form);
    expectLocked(form);
    EXPECT_EQ(form.passwordDialog(), nullptr);
    EXPECT_EQ(ender.ends, 0); // leaving this dialog by hand ends the program; the lock does not
    EXPECT_TRUE(QFile::exists(files.dataFile()));
    logIn(form, kInitialPassword);
    ASSERT_NE(form.passwordDialog(), nullptr);
    EXPECT_EQ(form.passwordDialog()->mode(), Form2::Mode::Initial);
}

TEST_F(Form1Lock, AFailedStoreLocksAnywayAndTheEditComesBackAfterTheLogin)
{
    Form1 form(services());
    form.show();
    logIn(form);
    typeAtEnd(form, QStringLiteral("锁定时存不进去"));
    ASSERT_TRUE(executeOn(files.dataFile(),
                          QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON [中心数据库] "
                                         "BEGIN SELECT RAISE(ABORT, 'disk full'); END"))
                    .ok);
    idleMinute(form);
    // Locked before the store has even been tried: nothing of the note is on screen.
    expectLocked(form);
    EXPECT_EQ(prompts.count(QStringLiteral("message")), 0);
    form.settleLockStore();
    EXPECT_TRUE(form.hasSealedEdit());
    EXPECT_EQ(storedNote(QStringLiteral("甲")), QStringLiteral("甲的记录"));
    expectLocked(form);

    // The next minutes try nothing and ask nothing.
    for (int i = 0; i < 3; ++i)
        idleMinute(form);
    EXPECT_EQ(prompts.count(QStringLiteral("message")), 0);

    // A wrong password opens nothing; the right one puts the edit back, unsaved, and says so.
    logIn(form, QStringLiteral("wrong-one"));
    EXPECT_TRUE(form.hasSealedEdit());
    ASSERT_TRUE(executeOn(files.dataFile(), QStringLiteral("DROP TRIGGER refuse")).ok);
    logIn(form);
    EXPECT_FALSE(form.hasSealedEdit());
    EXPECT_EQ(form.editorText(), QStringLiteral("甲的记录锁定时存不进去"));
    EXPECT_TRUE(form.textDirty());
    EXPECT_EQ(form.currentProject(), QStringLiteral("甲"));
    ASSERT_EQ(prompts.count(QStringLiteral("message")), 1);
    EXPECT_EQ(prompts.shown.last().title, QStringLiteral(" 锁定时未能保存！"));
    EXPECT_TRUE(prompts.shown.last().text.contains(QStringLiteral("【甲】")));
    EXPECT_TRUE(form.sessionInvariantsHold());

    // Stored at the next switch, like any edit.
    pickProject(form, 1);
    EXPECT_EQ(storedNote(QStringLiteral("甲")), QStringLiteral("甲的记录锁定时存不进去"));
}

TEST_F(Form1Lock, AStoreThatWorksLeavesNothingAside)
{
    Form1 form(services());
    form.show();
    logIn(form);
    typeAtEnd(form, QStringLiteral("走开前"));
    idleMinute(form);
    expectLocked(form);
    form.settleLockStore();
    EXPECT_FALSE(form.hasSealedEdit());
    EXPECT_EQ(storedNote(QStringLiteral("甲")), QStringLiteral("甲的记录走开前"));
    logIn(form);
    EXPECT_EQ(form.editorText(), QStringLiteral("甲的记录走开前"));
    EXPECT_FALSE(form.textDirty());
    EXPECT_EQ(prompts.count(QStringLiteral("message")), 0);
}

TEST_F(Form1Lock, AnEditSealedAtTheLockIsStoredAtACloseOrAsked)
{
    for (const bool diskTakesItAtClose : {true, false}) {
        SCOPED_TRACE(diskTakesItAtClose);
        ASSERT_TRUE(QFile::remove(files.dataFile()));
        writeBoundDataFile(
            QList<StoredProject>{{QStringLiteral("甲"), QStringLiteral("甲的记录")}});
        prompts.shown.clear();
        ender.ends = 0;
        Form1 form(services());
        form.show();
        logIn(form);
        typeAtEnd(form, QStringLiteral("关闭前"));
        ASSERT_TRUE(executeOn(files.dataFile(),
                              QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON [中心数据库] "
                                             "BEGIN SELECT RAISE(ABORT, 'disk full'); END"))
                        .ok);
        idleMinute(form);
        form.settleLockStore();
        ASSERT_TRUE(form.hasSealedEdit());
        if (diskTakesItAtClose) {
            ASSERT_TRUE(executeOn(files.dataFile(), QStringLiteral("DROP TRIGGER refuse")).ok);
        }
        prompts.yesNoAnswers = {false}; // stay
        EXPECT_TRUE(form.Form_QueryUnload(true));
        if (diskTakesItAtClose) {
            EXPECT_EQ(storedNote(QStringLiteral("甲")), QStringLiteral("甲的记录关闭前"));
            EXPECT_EQ(prompts.count(QStringLiteral("yesno")), 0);
            EXPECT_EQ(ender.ends, 1);
        } else {
            EXPECT_EQ(prompts.count(QStringLiteral("yesno")), 1);
            EXPECT_EQ(ender.ends, 0);
            EXPECT_TRUE(form.hasSealedEdit());
        }
    }
}

TEST_F(Form1Lock, AnIdleSourceThatCannotAnswerCountsTheProgramsOwnInput)
{
    Form1 form(services());
    form.show();
    logIn(form);
    idle.milliseconds.reset();
    for (int second = 1; second < 60; ++second)
        form.idleLock()->Timer2_Timer();
    EXPECT_TRUE(form.isLoginValid());
    // A key of the program's own resets the count.
    QTest::keyClick(editorOf(form), Qt::Key_End);
    for (int second = 1; second < 60; ++second)
        form.idleLock()->Timer2_Timer();
    EXPECT_TRUE(form.isLoginValid());
    form.idleLock()->Timer2_Timer();
    EXPECT_FALSE(form.isLoginValid());
    expectLocked(form);
}

TEST_F(Form1Lock, ANoticeWrittenWhileLoggedOutLeavesTheFocusInThePasswordBox)
{
    Form1 form(services());
    form.show();
    // The password is right, but the data file is gone by the time it is opened (after the
    // start-time check found it sound).
    form.awaitStartBackup();
    ASSERT_TRUE(form.dataFileCheck().sound());
    ASSERT_TRUE(QFile::remove(files.dataFile()));
    passwordBoxOf(form)->setFocus();
    logIn(form);
    EXPECT_EQ(form.sessionState(), SessionState::LoggedOut);
    EXPECT_EQ(form.editorText(), dataFileUnopenedNotice(clock.time));
    EXPECT_EQ(form.focusWidget(), passwordBoxOf(form));
    // A password typed at once goes into the box, not into the note area in clear.
    QTest::keyClicks(form.focusWidget(), QStringLiteral("abc"));
    EXPECT_EQ(passwordBoxOf(form)->text(), QStringLiteral("abc"));
    EXPECT_FALSE(form.editorText().contains(QStringLiteral("abc")));
}

} // namespace
} // namespace talvenor::fakes
