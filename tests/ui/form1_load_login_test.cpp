// The main window's load and login on real data files in a temporary folder: the locked
// start with its notices, the machine binding, wrong passwords, and the note on screen.
#include "support/form1_fixture.h"
#include "form1_test_util.h"

#include "crypto/record_codec.h"
#include "ui/main/notices.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

namespace talvenor::fakes {
namespace {

class Form1LoadLogin : public Form1Fixture {};

// A file made from the template opens locked with loginNotice(true, ...). Judging by the checks
// below, that variant names the initial password and ends with the fixture clock's time, so the
// text is exact only because the clock is fixed.
TEST_F(Form1LoadLogin, FreshDataFileOpensLockedWithTheInitialNotice)
{
    provisionFromTemplate();
    Form1 form(services());

    EXPECT_EQ(form.editorText(), loginNotice(true, clock.time));
    EXPECT_TRUE(form.editorText().startsWith(QStringLiteral("\r\n → 请登陆验证用户密码！\r\n\r\n")));
    EXPECT_TRUE(form.editorText().endsWith(QStringLiteral("\r\n\r\n   日志记录时间：2026年03月07日09:05:02分")));
    EXPECT_TRUE(form.editorText().contains(QStringLiteral("初始化密码为：tq805317")));

    // Before login only the login and return buttons are enabled; undo stays off until a note is
    // open.
    EXPECT_EQ(buttonOf(form, "Command1")->text(), QStringLiteral("登 陆"));
    EXPECT_TRUE(buttonOf(form, "Command1")->isEnabled());
    EXPECT_FALSE(buttonOf(form, "Command2")->isEnabled());
    EXPECT_TRUE(buttonOf(form, "Command3")->isEnabled());
    // The list mirrors the stored project names one for one, with the first entry selected.
    EXPECT_EQ(listOf(form)->count(), storedProjectNames(files.dataFile()).size());
    EXPECT_EQ(listOf(form)->currentIndex(), 0);
    // The title comes from field 4 of the stored config row; with no such field the title is
    // expected to be empty.
    EXPECT_EQ(form.windowTitle(), storedConfigField(files.dataFile(), 4).value_or(QString()));
    EXPECT_FALSE(form.textDirty());
    EXPECT_FALSE(form.isProtected());
    EXPECT_EQ(form.editorBackColor(), QColor(0, 64, 0));
    // A template file still carries kInitialPasswordCheck, which is what later lets the initial
    // password open the first-password dialog.
    EXPECT_EQ(form.storedPasswordCheck(), kInitialPasswordCheck);

    // The window handle is stored in the settings as a decimal number under this key during
    // construction.
    EXPECT_EQ(settings.values.value(QStringLiteral("talvenor/Section/Key")), QString::number(quintptr(form.winId())));
    // The backup copy exists as soon as the constructor returns, before any login.
    EXPECT_TRUE(QFile::exists(files.backupFile()));
}

TEST_F(Form1LoadLogin, ControlsCarryTheirNamesCaptionsAndColours)
{
    // An empty project list still gives a bound file, so the notice is the false variant and does
    // not name the initial password.
    writeBoundDataFile(QList<StoredProject>{});
    Form1 form(services());
    const struct {
        const char* name;
        QString text;
    } labels[] = {{"Label1_0", QStringLiteral("选择项目：")}, {"Label1_1", QStringLiteral("解锁密码：")}};
    for (const auto& l : labels) {
        auto* label = form.findChild<QLabel*>(QString::fromLatin1(l.name));
        ASSERT_NE(label, nullptr) << l.name;
        EXPECT_EQ(label->text(), l.text);
    }
    EXPECT_EQ(buttonOf(form, "Command2")->text(), QStringLiteral("<<撤销"));
    EXPECT_EQ(buttonOf(form, "Command3")->text(), QStringLiteral("返回>>"));
    EXPECT_EQ(passwordBoxOf(form)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(passwordBoxOf(form)->geometry(), QRect(504, 4, 249, 21)); // twips / 15
    EXPECT_EQ(editorOf(form)->palette().color(QPalette::Text), QColor(224, 224, 224));
    EXPECT_EQ(editorOf(form)->palette().color(QPalette::Base), QColor(0, 64, 0));
    // JsQ(1) holds the editor's character count as text; before login it counts the notice.
    EXPECT_EQ(form.JsQ(1), QString::number(editorOf(form)->toPlainText().size()));
    EXPECT_EQ(form.editorText(), loginNotice(false, clock.time));

    // An empty caption marks a separator, so positions 2 and 4 must be separators and all others
    // named actions.
    const QStringList captions{QStringLiteral("新增一个项目类别"), QStringLiteral("删除当前项目"), QString(),
                               QStringLiteral("编辑主程序窗口信息"), QString(), QStringLiteral("还原上一次记录"),
                               QStringLiteral("退  出")};
    for (int i = 0; i < captions.size(); ++i) {
        auto* item = form.findChild<QAction*>(QStringLiteral("YODKp_%1").arg(i));
        ASSERT_NE(item, nullptr) << i;
        EXPECT_EQ(item->isSeparator(), captions[i].isEmpty()) << i;
        if (!captions[i].isEmpty()) {
            EXPECT_EQ(item->text(), captions[i]);
        }
    }
    EXPECT_EQ(form.YODK()->title(), QStringLiteral("右键窗口菜单"));
}

TEST_F(Form1LoadLogin, DataFileBoundElsewhereStaysClosed)
{
    // "ANOTHERPC" does not match the fake machine code, so the binding check fails at load.
    writeBoundDataFile(QList<StoredProject>{{QStringLiteral("甲"), QStringLiteral("秘密")}}, QStringLiteral("ANOTHERPC"));
    // Captured before the window exists, so the final comparison proves the close wrote nothing
    // back.
    const QString before = storedRecord(files.dataFile(), QStringLiteral("甲")).value();
    Form1 form(services());

    EXPECT_EQ(form.editorText(), machineMismatchNotice(clock.time));
    EXPECT_EQ(form.editorBackColor(), QColor(128, 0, 0));
    EXPECT_TRUE(form.isProtected());
    EXPECT_EQ(listOf(form)->count(), 1);
    EXPECT_EQ(buttonOf(form, "Command1")->text(), QStringLiteral("登 陆"));

    // The right password still opens nothing; the close ends without writing.
    logIn(form);
    // The password is accepted, yet the protected window keeps the note hidden.
    EXPECT_EQ(buttonOf(form, "Command1")->text(), QStringLiteral("已认证"));
    EXPECT_FALSE(form.editorText().contains(QStringLiteral("秘密")));
    EXPECT_TRUE(form.isProtected());
    typeAtEnd(form, QStringLiteral("x"));
    // Closing calls the ender once even though the edit is never stored.
    form.Form_QueryUnload(true);
    EXPECT_EQ(ender.ends, 1);
    EXPECT_EQ(storedRecord(files.dataFile(), QStringLiteral("甲")).value(), before);
}

TEST_F(Form1LoadLogin, EmptyTableBoundElsewhereLocksTheLoginButton)
{
    // With no projects and a foreign binding, a login locks the button for good instead of showing
    // anything.
    writeBoundDataFile(QList<StoredProject>{}, QStringLiteral("ANOTHERPC"));
    Form1 form(services());
    logIn(form);
    EXPECT_EQ(buttonOf(form, "Command1")->text(), QStringLiteral("已锁定"));
    EXPECT_FALSE(buttonOf(form, "Command1")->isEnabled());
    EXPECT_TRUE(form.isProtected());
}

TEST_F(Form1LoadLogin, ThirdWrongPasswordEndsTheProgram)
{
    writeBoundDataFile(QList<StoredProject>{});
    Form1 form(services());
    // An empty box is not counted; only the three non-empty wrong passwords move the counter.
    logIn(form, QString()); // an empty box is no attempt
    EXPECT_EQ(form.failedLogins(), 0);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // Checked before each attempt, so the program must end at the third failure and not
        // earlier.
        EXPECT_EQ(ender.ends, 0) << attempt;
        logIn(form, QStringLiteral("wrong%1").arg(attempt));
        // The box is cleared after each refusal.
        EXPECT_TRUE(passwordBoxOf(form)->text().isEmpty());
        EXPECT_FALSE(form.isLoginValid());
    }
    EXPECT_EQ(ender.ends, 1);
}

TEST_F(Form1LoadLogin, LoginShowsTheSelectedNote)
{
    // The note mixes CRLF and ASCII so the editor must show the stored text unchanged.
    const QString note = QStringLiteral("第一行\r\n第二行 with ASCII");
    writeBoundDataFile(QList<StoredProject>{{QStringLiteral("甲"), note}, {QStringLiteral("乙"), QStringLiteral("b")}});
    // By the button and by Enter in the password box.
    for (const bool byEnter : {false, true}) {
        SCOPED_TRACE(byEnter);
        // A new window in each pass, so both ways of logging in start from the same locked state.
        Form1 form(services());
        passwordBoxOf(form)->setText(QStringLiteral("secret77"));
        if (byEnter)
            QTest::keyClick(passwordBoxOf(form), Qt::Key_Return);
        else
            form.Command1_Click();

        EXPECT_EQ(form.editorText(), note);
        EXPECT_EQ(form.currentProject(), QStringLiteral("甲"));
        // After login JsQ(0), not JsQ(1), holds the note's length.
        EXPECT_EQ(form.JsQ(0), QString::number(editorOf(form)->toPlainText().size()));
        EXPECT_EQ(buttonOf(form, "Command1")->text(), QStringLiteral("已认证"));
        EXPECT_FALSE(buttonOf(form, "Command1")->isEnabled());
        // The box is masked with 24 asterisks whatever the password's length; "secret77" has 8
        // characters.
        EXPECT_EQ(passwordBoxOf(form)->text(), QString(24, QLatin1Char('*')));
        EXPECT_TRUE(form.isLoginValid());
        EXPECT_FALSE(form.textDirty());
        EXPECT_EQ(editorOf(form)->textCursor().position(), editorOf(form)->toPlainText().size());
        EXPECT_EQ(form.codec().txtPassword, RecordPassphrase(QStringLiteral("secret77")));
        EXPECT_EQ(form.passwordDialog(), nullptr);

        // A click into the password box after login shows the asterisks again.
        passwordBoxOf(form)->setText(QStringLiteral("abc"));
        // Any text typed after login is replaced by the mask again.
        form.Pss_MouseDown();
        EXPECT_EQ(passwordBoxOf(form)->text(), QString(24, QLatin1Char('*')));
    }
}

TEST_F(Form1LoadLogin, InitialPasswordOpensThePasswordDialog)
{
    provisionFromTemplate();
    Form1 form(services());
    // On a template file the initial password opens the first-password dialog instead of a note.
    logIn(form, QStringLiteral("tq805317"));
    Form2* dialog = form.passwordDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("配置初始密码！"));
    EXPECT_EQ(dialog->Label1()->text(),
              QStringLiteral("原始密码：【tq805317】 新密码不少于7位且不能为纯数字!"));
    EXPECT_EQ(buttonOf(form, "Command1")->text(), QStringLiteral("已认证"));
    // The template is bound to no real computer: nothing opens until the password is set.
    EXPECT_EQ(form.editorText(), loginNotice(true, clock.time));
    // Not protected, yet the note stays hidden until the new password is set.
    EXPECT_FALSE(form.isProtected());
}

TEST_F(Form1LoadLogin, NullOrUnreadableNoteNeverShowsAnotherProjectsText)
{
    // 乙 has a null record and 丙 holds the placeholder text of a new record.
    writeBoundDataFile(QList<StoredProject>{{QStringLiteral("甲"), QStringLiteral("甲的记录")},
                                     {QStringLiteral("乙"), std::nullopt},
                                     {QStringLiteral("丙"), QStringLiteral("未初始化")}});
    Form1 form(services());
    logIn(form);
    // Switching from 甲 to a null record must clear the editor rather than leave 甲's text on
    // screen.
    pickProject(form, 1);
    EXPECT_EQ(form.editorText(), QString());
    EXPECT_EQ(form.currentProject(), QStringLiteral("乙"));
    pickProject(form, 2); // the placeholder text of a new record shows as an empty note
    EXPECT_EQ(form.editorText(), QString());
    // An empty note shown this way is not marked dirty, so the next switch writes nothing.
    EXPECT_FALSE(form.textDirty());
}

TEST_F(Form1LoadLogin, LoginWhenTheDataFileCannotBeOpenedStaysLocked)
{
    writeBoundDataFile(QList<StoredProject>{{QStringLiteral("甲"), QStringLiteral("秘密")}});
    Form1 form(services());
    // The connection is closed first so the file can be deleted; the login then finds it
    // unopenable.
    form.DbConnection()->close();
    ASSERT_TRUE(QFile::remove(files.dataFile()));

    logIn(form);
    EXPECT_TRUE(form.editorText().startsWith(QStringLiteral("\r\n → 数据文件无法打开，请检查程序目录中的数据文件。")));
    EXPECT_EQ(buttonOf(form, "Command1")->text(), QStringLiteral("登 陆"));
    EXPECT_TRUE(buttonOf(form, "Command1")->isEnabled());
    EXPECT_FALSE(form.isLoginValid());
    // An unopenable file is not a wrong password: the counter stays at zero and the program keeps
    // running.
    EXPECT_EQ(form.failedLogins(), 0);
    EXPECT_EQ(ender.ends, 0);
}

TEST_F(Form1LoadLogin, MissingDataFileStillOpensTheWindow)
{
    // No data file was written, yet construction succeeds with an empty list.
    Form1 form(services());
    EXPECT_EQ(form.editorText(), loginNotice(false, clock.time));
    EXPECT_EQ(listOf(form)->count(), 0);
    // Even the initial password fails here and counts as one failure, and the login creates no
    // file.
    logIn(form, QStringLiteral("tq805317"));
    EXPECT_FALSE(form.isLoginValid());
    EXPECT_EQ(form.failedLogins(), 1);
    EXPECT_FALSE(QFile::exists(files.dataFile()));
}

TEST_F(Form1LoadLogin, DataFileWithoutConfigRowOpensAndStoresNothing)
{
    DataFileSpec spec;
    // Without the config row the projects still load, but the checks below show nothing is stored.
    spec.withConfigRow = false;
    spec.projects = {{QStringLiteral("甲"), QStringLiteral("甲的记录")}, {QStringLiteral("乙"), QStringLiteral("b")}};
    writeBoundDataFile(spec);
    const QString before = storedRecord(files.dataFile(), QStringLiteral("甲")).value();
    Form1 form(services());
    EXPECT_EQ(form.editorText(), loginNotice(false, clock.time));
    pickProject(form, 0);
    typeAtEnd(form, QStringLiteral("x"));
    pickProject(form, 1);
    EXPECT_FALSE(form.isLoginValid());
    // The edit typed without a login is not written at the switch.
    EXPECT_EQ(storedRecord(files.dataFile(), QStringLiteral("甲")), before);
    logIn(form);
    EXPECT_EQ(form.failedLogins(), 1);
}

TEST_F(Form1LoadLogin, DuplicateNameEndsTheListWithoutNotice)
{
    // The second 甲 stops the loading, so only 甲 and 乙 are listed and 丙 after it is dropped.
    writeBoundDataFile(QList<StoredProject>{{QStringLiteral("甲"), QStringLiteral("1")},
                                     {QStringLiteral("乙"), QStringLiteral("2")},
                                     {QStringLiteral("甲"), QStringLiteral("3")},
                                     {QStringLiteral("丙"), QStringLiteral("4")}});
    Form1 form(services());
    EXPECT_EQ(listOf(form)->count(), 2);
    // The duplicate stops loading without putting any notice in the editor.
    EXPECT_TRUE(form.editorText().isEmpty());
}

} // namespace
} // namespace talvenor::fakes
