// The main window with the real password dialog: F1 and F2 as keys reach it, a first
// password set on a new data file, a password change and a failed one on real data files,
// the edits around the dialog, and leaving the first-password dialog.
#include "form1_test_util.h"
#include "support/form1_fixture.h"

#include "crypto/record_codec.h"
#include "store/statements.h"

#include <QLabel>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace talvenor::fakes {
namespace {

const QString kNewPassword = QStringLiteral("newpass88");

// The function keys a widget itself receives.
class KeySpy final : public QObject
{
public:
    QList<int> keys;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
                keys << key;
        }
        return false;
    }
};

class Form1Password : public Form1Fixture
{
protected:
    void writeThreeProjects()
    {
        writeBoundDataFile(
            QList<StoredProject>{{QStringLiteral("甲"), QStringLiteral("甲的记录")},
                                 {QStringLiteral("乙"), QStringLiteral("乙的记录")},
                                 {QStringLiteral("丙"), QStringLiteral("丙的记录")}});
    }

    // A key pressed while the main window has the keyboard: through its native window, as
    // the window system delivers it.
    static void press(Form1& form, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(form.windowHandle(), key, modifiers);
    }

    static void submit(Form2& dialog, const QString& current, const QString& fresh)
    {
        dialog.pas1(0)->setText(current);
        dialog.pas1(1)->setText(fresh);
        dialog.pas1(2)->setText(fresh);
        dialog.Command1_Click(1);
    }

    // A fresh window on the same files: which passwords open which notes.
    void expectOnlyNewPasswordOpens(const QString& oldPassword, const QString& newPassword,
                                    const QStringList& projects, const QStringList& notes)
    {
        Form1 fresh(services());
        logIn(fresh, oldPassword);
        EXPECT_EQ(fresh.failedLogins(), 1) << "the old password is refused";
        logIn(fresh, newPassword);
        ASSERT_TRUE(fresh.isLoginValid());
        EXPECT_EQ(buttonOf(fresh, "Command1")->text(), QStringLiteral("已认证"));
        EXPECT_EQ(fresh.passwordDialog(), nullptr) << "no new password is asked for";
        for (int i = 0; i < projects.size(); ++i) {
            pickProject(fresh, i);
            EXPECT_EQ(fresh.currentProject(), projects[i]);
            EXPECT_EQ(fresh.editorText(), notes[i]);
        }
    }
};

TEST_F(Form1Password, FunctionKeysOpenTheDialogWithEveryModifierOnlyWhenLoggedIn)
{
    writeThreeProjects();
    Form1 form(services());
    form.show();
    press(form, Qt::Key_F1);
    press(form, Qt::Key_F2, Qt::ControlModifier);
    EXPECT_EQ(form.passwordDialog(), nullptr) << "nobody is logged in";

    logIn(form);
    KeySpy spy;
    editorOf(form)->installEventFilter(&spy);
    editorOf(form)->setFocus();
    struct Case
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString caption, action, hint;
    };
    const QString changeHint = QStringLiteral("请输入原密码！新密码不少于7位数、且不能为简单数字!");
    const QString migrationHint =
        QStringLiteral("请先设置新一个密码！原始密码确定无误后开始数据迁移!");
    const Case cases[] = {
        {Qt::Key_F1, Qt::NoModifier, QStringLiteral("用户修改密码！"), QStringLiteral("修  改"),
         changeHint},
        {Qt::Key_F1, Qt::ControlModifier, QStringLiteral("用户修改密码！"),
         QStringLiteral("修  改"), changeHint},
        {Qt::Key_F2, Qt::NoModifier, QStringLiteral("用户数据迁移！"), QStringLiteral("开始迁移"),
         migrationHint},
        {Qt::Key_F2, Qt::ControlModifier, QStringLiteral("用户数据迁移！"),
         QStringLiteral("开始迁移"), migrationHint},
        {Qt::Key_F1, Qt::ShiftModifier | Qt::AltModifier, QStringLiteral("用户修改密码！"),
         QStringLiteral("修  改"), changeHint},
    };
    Form2* first = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption.toStdString() + " " + std::to_string(int(c.modifiers)));
        spy.keys.clear();
        press(form, c.key, c.modifiers);
        Form2* dialog = form.passwordDialog();
        ASSERT_NE(dialog, nullptr);
        if (!first)
            first = dialog;
        EXPECT_EQ(dialog, first) << "one dialog, captioned again";
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->windowTitle(), c.caption);
        EXPECT_EQ(dialog->Command1(0)->text(), QStringLiteral("返  回"));
        EXPECT_EQ(dialog->Command1(1)->text(), c.action);
        EXPECT_EQ(dialog->Label1()->text(), c.hint);
        EXPECT_TRUE(dialog->pas1(0)->text().isEmpty());
        EXPECT_TRUE(dialog->pas1(0)->isEnabled());
        EXPECT_EQ(dialog->focusWidget(), dialog->pas1(0));
        EXPECT_FALSE(buttonOf(form, "Command2")->isEnabled());
        EXPECT_FALSE(buttonOf(form, "Command3")->isEnabled());
        EXPECT_FALSE(form.DbConnection()->isOpen());
        EXPECT_EQ(spy.keys, QList<int>{c.key}) << "the control with the focus still gets the key";
        // What was typed into the other boxes stays; the first box is emptied again.
        dialog->pas1(0)->setText(QStringLiteral("half"));
        dialog->pas1(1)->setText(QStringLiteral("typed"));
    }
    EXPECT_EQ(first->pas1(1)->text(), QStringLiteral("typed"));

    // Other keys, and F1 pressed in the dialog itself, do nothing here.
    press(form, Qt::Key_F3);
    QTest::keyClick(first->pas1(0), Qt::Key_F2);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("用户修改密码！"));

    // Back: only the dialog closes, and the redo button comes back.
    first->Command1_Click(0);
    EXPECT_EQ(form.passwordDialog(), nullptr);
    EXPECT_TRUE(buttonOf(form, "Command3")->isEnabled());
    EXPECT_EQ(ender.ends, 0);
}

TEST_F(Form1Password, EditsBeforeTheKeyAndAfterTheDialogReachTheFile)
{
    writeThreeProjects();
    Form1 form(services());
    form.show();
    logIn(form);
    typeAtEnd(form, QStringLiteral("，F1 之前"));
    press(form, Qt::Key_F1);
    EXPECT_EQ(storedNote(QStringLiteral("甲")), QStringLiteral("甲的记录，F1 之前"));
    EXPECT_FALSE(form.textDirty());

    // Typed behind the open dialog, and after leaving it: the next switch stores both,
    // through a connection of its own.
    typeAtEnd(form, QStringLiteral("，对话框后面"));
    form.passwordDialog()->Command1_Click(0);
    typeAtEnd(form, QStringLiteral("，返回之后"));
    pickProject(form, 1);
    EXPECT_EQ(storedNote(QStringLiteral("甲")),
              QStringLiteral("甲的记录，F1 之前，对话框后面，返回之后"));
    EXPECT_EQ(form.editorText(), QStringLiteral("乙的记录"));

    // An edit behind the dialog when the password is changed is stored first, then re-keyed.
    press(form, Qt::Key_F1);
    typeAtEnd(form, QStringLiteral("，改密码前"));
    submit(*form.passwordDialog(), QStringLiteral("secret77"), kNewPassword);
    EXPECT_EQ(storedNote(QStringLiteral("乙"), kNewPassword), QStringLiteral("乙的记录，改密码前"));
    EXPECT_EQ(storedNote(QStringLiteral("甲"), kNewPassword),
              QStringLiteral("甲的记录，F1 之前，对话框后面，返回之后"));
}

TEST_F(Form1Password, ChangingThePasswordReKeysAndLocksTheWindowForGood)
{
    writeThreeProjects();
    // Bound to another computer: the window is protected and opens no note, but the change
    // binds the file to this one.
    ASSERT_TRUE(
        executeOn(files.dataFile(), QStringLiteral("update [配置文件] set [硬件机器码]='OTHERPC'"))
            .ok);
    Form1 form(services());
    form.show();
    logIn(form);
    EXPECT_TRUE(form.isProtected());
    const QString current = form.currentProject();
    press(form, Qt::Key_F1);
    Form2* dialog = form.passwordDialog();
    ASSERT_NE(dialog, nullptr);
    submit(*dialog, QStringLiteral("secret77"), kNewPassword);

    EXPECT_EQ(form.passwordDialog(), nullptr);
    EXPECT_EQ(
        form.editorText(),
        QStringLiteral("\r\n\r\n →用户密码修改成功。\r\n\r\n →请退出软件重新登陆验证用户密码！"));
    EXPECT_EQ(form.sessionState(), SessionState::LockedForGood);
    EXPECT_EQ(buttonOf(form, "Command1")->text(), QStringLiteral("已锁定"));
    EXPECT_FALSE(buttonOf(form, "Command1")->isEnabled());
    EXPECT_FALSE(buttonOf(form, "Command2")->isEnabled());
    EXPECT_FALSE(listOf(form)->isEnabled());
    // The list showed each project as it was converted; no switch ran meanwhile.
    EXPECT_EQ(listOf(form)->currentText(), QStringLiteral("丙"));
    EXPECT_EQ(form.currentProject(), current);
    EXPECT_EQ(form.codec().txtPassword, RecordPassphrase(kNewPassword));
    EXPECT_FALSE(form.mayStoreNote());
    EXPECT_EQ(contentOf(files.backupFile()), contentOf(files.dataFile()));
    EXPECT_EQ(storedConfigField(files.dataFile(), 3), machine.machineCode())
        << "bound to this computer";

    // Nothing of this window reaches the file any more: no redo, no F1, no save at close.
    const QStringList after = contentOf(files.dataFile());
    form.Command3_Click();
    EXPECT_EQ(
        form.editorText(),
        QStringLiteral("\r\n\r\n →用户密码修改成功。\r\n\r\n →请退出软件重新登陆验证用户密码！"));
    press(form, Qt::Key_F1);
    EXPECT_EQ(form.passwordDialog(), nullptr);
    EXPECT_TRUE(form.Form_QueryUnload(true));
    EXPECT_EQ(ender.ends, 1);
    EXPECT_EQ(contentOf(files.dataFile()), after);

    expectOnlyNewPasswordOpens(
        QStringLiteral("secret77"), kNewPassword,
        {QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")},
        {QStringLiteral("甲的记录"), QStringLiteral("乙的记录"), QStringLiteral("丙的记录")});
}

TEST_F(Form1Password, AFailedChangeLeavesTheFileAndTheOldPassword)
{
    writeThreeProjects();
    Form1 form(services());
    form.show();
    logIn(form);
    // Planted once the start's check has passed: a disk that fails while the program runs
    // (a data file that holds a trigger is never opened).
    ASSERT_TRUE(
        executeOn(files.dataFile(),
                  QStringLiteral("CREATE TRIGGER fail_on_cue BEFORE UPDATE ON [中心数据库] WHEN "
                                 "old.[任务列表]='乙' BEGIN SELECT RAISE(ABORT, 'disk full'); END"))
            .ok);
    const QStringList before = contentOf(files.dataFile());
    press(form, Qt::Key_F2);
    submit(*form.passwordDialog(), QStringLiteral("secret77"), kNewPassword);

    EXPECT_TRUE(form.editorText().contains(QStringLiteral(" →用户数据迁移未完成！")));
    EXPECT_TRUE(form.editorText().contains(QStringLiteral("密码未修改，数据文件保持原样")));
    EXPECT_EQ(buttonOf(form, "Command1")->text(), QStringLiteral("已锁定"));
    EXPECT_EQ(form.codec().txtPassword, RecordPassphrase(QStringLiteral("secret77")));
    EXPECT_EQ(contentOf(files.dataFile()), before);
    ASSERT_TRUE(executeOn(files.dataFile(), QStringLiteral("DROP TRIGGER fail_on_cue")).ok);
    expectOnlyNewPasswordOpens(kNewPassword, QStringLiteral("secret77"),
                               {QStringLiteral("甲"), QStringLiteral("乙")},
                               {QStringLiteral("甲的记录"), QStringLiteral("乙的记录")});
}

TEST_F(Form1Password, FirstLoginOnANewDataFileSetsThePasswordAndBindsTheFile)
{
    provisionFromTemplate();
    const QStringList projects = storedProjectNames(files.dataFile());
    QStringList notes;
    for (const QString& name : projects)
        notes << openNote(storedRecord(files.dataFile(), name).value_or(QString()),
                          kInitialPassword);
    Form1 form(services());
    form.show();
    logIn(form, kInitialPassword);
    Form2* dialog = form.passwordDialog();
    ASSERT_NE(dialog, nullptr);
    // F1 and F2 cannot turn it into a dialog with a back button.
    press(form, Qt::Key_F1);
    press(form, Qt::Key_F2);
    EXPECT_EQ(form.passwordDialog(), dialog);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("配置初始密码！"));
    EXPECT_EQ(dialog->Command1(0)->text(), QStringLiteral("退  出"));
    // The rules hold here too: the initial password again is not numeric, and accepted.
    submit(*dialog, kInitialPassword, QStringLiteral("1234567"));
    EXPECT_EQ(dialog->Label1()->text(), QStringLiteral("密码不能为单纯数字请重新输入"));
    submit(*dialog, kInitialPassword, kNewPassword);

    EXPECT_EQ(form.passwordDialog(), nullptr);
    EXPECT_EQ(
        form.editorText(),
        QStringLiteral("\r\n\r\n →用户密码初始化完成。\r\n\r\n →请退出软件重新登陆验证用户密码！"));
    EXPECT_EQ(buttonOf(form, "Command1")->text(), QStringLiteral("已锁定"));
    EXPECT_EQ(contentOf(files.backupFile()), contentOf(files.dataFile()));
    expectOnlyNewPasswordOpens(kInitialPassword, kNewPassword, projects, notes);
}

TEST_F(Form1Password, LeavingTheFirstPasswordDialogKeepsAFileWithNotes)
{
    for (const bool userNote : {false, true}) {
        SCOPED_TRACE(userNote);
        QFile::remove(files.dataFile());
        provisionFromTemplate();
        // A file bound to this computer under the initial password, as an earlier version
        // left it, whose first note the user wrote.
        ASSERT_TRUE(executeOn(files.dataFile(),
                              updateBindingSql(machine.machineCode(), kInitialPasswordCheck))
                        .ok);
        ender.ends = 0;
        Form1 form(services());
        form.show();
        logIn(form, kInitialPassword);
        if (userNote) {
            typeAtEnd(form, QStringLiteral("用户写的笔记"));
            pickProject(form, 1);
        }
        const QStringList before = contentOf(files.dataFile());
        ASSERT_NE(form.passwordDialog(), nullptr);
        form.passwordDialog()->Command1_Click(0);
        EXPECT_EQ(ender.ends, 1);
        EXPECT_FALSE(form.isVisible());
        EXPECT_FALSE(form.DbConnection()->isOpen());
        EXPECT_EQ(QFile::exists(files.dataFile()), userNote);
        if (userNote) {
            EXPECT_EQ(contentOf(files.dataFile()), before);
        }
    }
}

} // namespace
} // namespace talvenor::fakes
