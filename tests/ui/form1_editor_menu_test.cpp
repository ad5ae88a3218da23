// The editor's right-click menu on a real data file: add, delete, window title, restore into
// read-only mode, log out; which menu a right click shows; and closing the window.
#include "form1_test_util.h"
#include "support/form1_fixture.h"

#include "platform/desktop_services.h"
#include "store/file_ops.h"
#include "store/statements.h"
#include "ui/main/notices.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace talvenor::fakes {
namespace {

// Every test starts from a data file with three projects, 甲, 乙 and 丙 in that order, bound to the
// fake machine with the default password.
class Form1Menu : public Form1Fixture
{
protected:
    // The file is written in SetUp, not the constructor, so a test can call SetUp again to lay
    // down a fresh file after removing the one it used.
    void SetUp() override
    {
        writeBoundDataFile(
            QList<StoredProject>{{QStringLiteral("甲"), QStringLiteral("甲的记录")},
                                 {QStringLiteral("乙"), QStringLiteral("乙的记录")},
                                 {QStringLiteral("丙"), QStringLiteral("丙的记录")}});
    }
    // Reads the project list item by item in its shown order, so a test can compare the whole list
    // at once.
    QStringList listed(Form1& form)
    {
        QStringList names;
        for (int i = 0; i < listOf(form)->count(); ++i)
            names << listOf(form)->itemText(i);
        return names;
    }
};

// The second name, with its quotes, shows that a name reaches the data file as text. Each pass
// builds a new window on the same file, so the file gains one project per pass.
TEST_F(Form1Menu, AddCreatesASealedProjectAndStoresTheNoteLeft)
{
    const struct
    {
        QString name;
    } cases[] = {{QStringLiteral("新项目")}, {QStringLiteral("O'Brien's 'notes'")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        Form1 form(services());
        logIn(form);
        // Typing into 甲 first shows that adding a project stores the note of the project left.
        typeAtEnd(form, QStringLiteral("+"));
        // The scripted answer to the name prompt that the add command opens.
        prompts.textAnswers = {c.name};
        form.YODKp_Click(0);

        EXPECT_EQ(prompts.shown.last().title, QStringLiteral("新增项目"));
        EXPECT_EQ(prompts.shown.last().text, QStringLiteral("请在下面输入一个项目类别名称："));
        EXPECT_EQ(prompts.shown.last().defaultText, QStringLiteral("默认值"));
        EXPECT_EQ(listOf(form)->currentText(), c.name);
        EXPECT_EQ(form.currentProject(), c.name);
        EXPECT_EQ(form.editorText(), welcomeNotice(c.name));
        // The new row's stored note is the welcome notice itself, sealed like any other note.
        EXPECT_EQ(storedNote(c.name), welcomeNotice(c.name));
        EXPECT_EQ(storedNote(QStringLiteral("甲")).value().endsWith(QStringLiteral("+")), true);

        // The new project keeps what is typed into it; a click empties the welcome notice.
        QTest::mouseClick(editorOf(form)->viewport(), Qt::LeftButton);
        EXPECT_TRUE(form.editorText().isEmpty());
        typeAtEnd(form, QStringLiteral("内容"));
        // Switching back to 甲 stores what was typed into the new project.
        pickProject(form, 0);
        EXPECT_EQ(storedNote(c.name), QStringLiteral("内容"));
    }
    // Three projects from SetUp plus one from each of the two passes gives 5.
    EXPECT_EQ(storedProjectNames(files.dataFile()).size(), 5);
}

// A name already in the list only selects that project: the count stays at 3, and the switch still
// stores the + typed into 甲.
TEST_F(Form1Menu, AddingAListedNameSelectsItAndAddsNothing)
{
    Form1 form(services());
    logIn(form);
    typeAtEnd(form, QStringLiteral("+"));
    prompts.textAnswers = {QStringLiteral("乙")};
    form.YODKp_Click(0);
    EXPECT_EQ(listOf(form)->count(), 3);
    EXPECT_EQ(listOf(form)->currentText(), QStringLiteral("乙"));
    EXPECT_EQ(form.editorText(), QStringLiteral("乙的记录"));
    EXPECT_TRUE(storedNote(QStringLiteral("甲")).value().endsWith(QStringLiteral("+")));
    EXPECT_EQ(storedProjectNames(files.dataFile()).size(), 3);

    // Cancel changes nothing.
    form.YODKp_Click(0);
    EXPECT_EQ(listOf(form)->count(), 3);
}

// The edit typed into 丙 is not stored anywhere: it goes with the deleted row.
TEST_F(Form1Menu, DeleteRemovesTheRowAndShowsAnother)
{
    Form1 form(services());
    logIn(form);
    pickProject(form, 2);
    typeAtEnd(form, QStringLiteral("unsaved")); // dropped with the project

    // One yes answer. After the delete the first project, 甲, is selected and shown.
    prompts.yesNoAnswers = {true};
    form.YODKp_Click(1);
    EXPECT_EQ(prompts.shown.last().title, QStringLiteral(" 删除项目提示！"));
    EXPECT_TRUE(prompts.shown.last().text.startsWith(QStringLiteral("确定删除 【丙】 该项目吗？")));
    EXPECT_FALSE(hasProjectRow(files.dataFile(), QStringLiteral("丙")));
    EXPECT_EQ(listed(form), (QStringList{QStringLiteral("甲"), QStringLiteral("乙")}));
    EXPECT_EQ(listOf(form)->currentText(), QStringLiteral("甲"));
    EXPECT_EQ(form.editorText(), QStringLiteral("甲的记录"));

    // No keeps it.
    form.YODKp_Click(1);
    EXPECT_EQ(listOf(form)->count(), 2);

    // Two yes answers delete 甲 and then 乙. The empty list shows its own notice and disables
    // Command2.
    prompts.yesNoAnswers = {true, true};
    form.YODKp_Click(1);
    form.YODKp_Click(1);
    EXPECT_EQ(listOf(form)->count(), 0);
    EXPECT_EQ(form.editorText(), emptyListNotice());
    EXPECT_FALSE(buttonOf(form, "Command2")->isEnabled());
    EXPECT_TRUE(storedProjectNames(files.dataFile()).isEmpty());
}

// The default text offered is the title written by the fixture. The new title, quote included,
// goes to the window and to the config row in the file.
TEST_F(Form1Menu, TitleIsStoredInTheConfigRow)
{
    Form1 form(services());
    logIn(form);
    const QString title = QStringLiteral("我的'记事本'");
    prompts.textAnswers = {title};
    form.YODKp_Click(3);
    EXPECT_EQ(prompts.shown.last().defaultText, QStringLiteral("测试记事本"));
    EXPECT_EQ(form.windowTitle(), title);
    EXPECT_EQ(storedConfigField(files.dataFile(), 4), title);
}

// Names and the title are plain text in the data file, not code-page-936 bytes: an emoji
// or a plane-2 ideograph in them, and in the note, is there again after a restart.
TEST_F(Form1Menu, NamesTitleAndNoteKeepCharactersOutsideCodePage936AcrossARestart)
{
    // Each of these strings holds an emoji and a plane-2 ideograph; the note also has euro and
    // accented Latin letters.
    const QString name = QStringLiteral("旅行😀𠀀");
    const QString title = QStringLiteral("我的记事本 😀𠀀");
    const QString note = QStringLiteral("行程 😀 𠀀 € é 中文");
    {
        // The inner scope destroys the first window before a second one reads the file.
        Form1 form(services());
        logIn(form);
        prompts.textAnswers = {name};
        form.YODKp_Click(0);
        ASSERT_EQ(form.currentProject(), name);
        // The click clears the welcome notice so the note is typed into an empty editor.
        QTest::mouseClick(editorOf(form)->viewport(), Qt::LeftButton); // empties the notice
        typeAtEnd(form, note);
        prompts.textAnswers = {title};
        form.YODKp_Click(3);
        // Switching away is what stores the new project's note.
        pickProject(form, 0); // stores the note of the project left
        EXPECT_EQ(storedNote(name), note);
    }
    EXPECT_TRUE(storedProjectNames(files.dataFile()).contains(name));
    EXPECT_EQ(storedConfigField(files.dataFile(), 4), title);

    // A second window on the same file shows the stored title before any login.
    Form1 again(services());
    EXPECT_EQ(again.windowTitle(), title);
    logIn(again);
    // The new name's place in the list is looked up, not assumed.
    const int index = int(listed(again).indexOf(name));
    ASSERT_GE(index, 0);
    pickProject(again, index);
    EXPECT_EQ(again.currentProject(), name);
    EXPECT_EQ(again.editorText(), note);
}

// A new project is added and stored first, so the restore has something to take back.
TEST_F(Form1Menu, RestoreGoesBackToTheStartAndWritesNothingAfter)
{
    Form1 form(services());
    logIn(form);
    prompts.textAnswers = {QStringLiteral("新项目")};
    form.YODKp_Click(0);
    typeAtEnd(form, QStringLiteral("x"));
    pickProject(form, 0); // saves the new project
    ASSERT_TRUE(hasProjectRow(files.dataFile(), QStringLiteral("新项目")));

    // Yes to the warning. Afterwards the file and the list hold the three projects of the start
    // again.
    prompts.yesNoAnswers = {true};
    form.YODKp_Click(5);
    EXPECT_EQ(prompts.shown.last().title, QStringLiteral(" 警告提示！"));
    EXPECT_EQ(storedProjectNames(files.dataFile()).size(), 3);
    EXPECT_EQ(listOf(form)->count(), 3);
    EXPECT_TRUE(form.windowTitle().endsWith(QStringLiteral("（只读模式）")));
    // Read-only mode shows a dark red editor, the safe-mode notice and a title ending in the
    // read-only mark, with the login still valid.
    EXPECT_EQ(form.editorBackColor(), QColor(128, 0, 0));
    EXPECT_EQ(form.editorText(), safeModeNotice(clock.time));
    EXPECT_TRUE(form.isLoginValid());

    // The projects can still be read; edits never reach the file.
    pickProject(form, 1);
    EXPECT_EQ(form.editorText(), QStringLiteral("乙的记录"));
    typeAtEnd(form, QStringLiteral("changed"));
    pickProject(form, 0);
    const QString before = storedRecord(files.dataFile(), QStringLiteral("乙")).value();
    // Add, delete, title and restore are all ignored in this mode: the only text prompt counted is
    // the name prompt from the add before the restore.
    for (int command : {0, 1, 3, 5})
        form.YODKp_Click(command);
    EXPECT_EQ(prompts.count(QStringLiteral("text")), 1);
    // The close ends the program but writes neither the edit nor a compaction.
    form.Form_QueryUnload(true);
    EXPECT_EQ(storedRecord(files.dataFile(), QStringLiteral("乙")), before);
    EXPECT_EQ(storedProjectNames(files.dataFile()).size(), 3);
    EXPECT_EQ(ender.ends, 1);

    // The exit item ends the program at once in this mode.
    form.YODKp_Click(6);
    EXPECT_EQ(ender.ends, 2);
}

// Here the backup on disk is older than this start: it lacks 丙. It is built by saving the file's
// bytes, deleting 丙, copying the file to the backup, then writing the saved bytes back.
TEST_F(Form1Menu, RestoreRefusesWhenThisStartHasNoBackup)
{
    // The backup on disk is from an earlier run: it lacks a project this run's file has.
    const QByteArray thisStart = [&] {
        QFile f(files.dataFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_TRUE(executeOn(files.dataFile(), deleteRecordSql(QStringLiteral("丙"))).ok);
    ASSERT_TRUE(QFile::copy(files.dataFile(), files.backupFile()));
    {
        QFile f(files.dataFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(thisStart);
    }
    const QByteArray olderBackup = [&] {
        QFile f(files.backupFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    Form1 form(services());
    // The failure is armed only around logIn, so this start's backup, taken there, fails. It is
    // cleared at once so that later writes go through.
    setFailingFileStepForTests(QStringLiteral("rename")); // this start's backup fails
    logIn(form);
    setFailingFileStepForTests(QString());
    ASSERT_FALSE(form.startBackupTaken());
    typeAtEnd(form, QStringLiteral("本次的修改"));
    // The switch stores the edit in 甲, which the refused restore must leave in place.
    pickProject(form, 1);

    prompts.yesNoAnswers = {true};
    form.YODKp_Click(5);
    // Exactly one message and no yes/no question: the restore is refused before anything is asked.
    ASSERT_EQ(prompts.count(QStringLiteral("message")), 1);
    EXPECT_EQ(prompts.shown.last().title, QStringLiteral(" 无法还原！"));
    EXPECT_TRUE(prompts.shown.last().text.contains(QStringLiteral("没有本次软件开启前的备份")));
    EXPECT_EQ(prompts.count(QStringLiteral("yesno")), 0) << "nothing to ask about";
    EXPECT_FALSE(form.isProtected());
    EXPECT_FALSE(form.windowTitle().endsWith(QStringLiteral("（只读模式）")));
    EXPECT_EQ(storedProjectNames(files.dataFile()).size(), 3);
    // The file keeps all three projects and the edit, and the older backup is left byte for byte.
    EXPECT_EQ(storedNote(QStringLiteral("甲")), QStringLiteral("甲的记录本次的修改"));
    QFile backup(files.backupFile());
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    EXPECT_EQ(backup.readAll(), olderBackup);
    EXPECT_EQ(form.editorText(), QStringLiteral("乙的记录"));
}

// The two passes share a file, and each checks that the file and backup bytes stay unchanged and
// the window stays usable.
TEST_F(Form1Menu, ARestoreThatCannotRunChangesNothingAndSaysSo)
{
    auto bytesOf = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // The password dialog holds a connection of its own; or the file's replacement fails.
    for (const bool dialogOpen : {true, false}) {
        SCOPED_TRACE(dialogOpen ? "the password dialog is open" : "the replacement fails");
        // The first pass stored edits into 甲 and 乙. The second pass removes that file and runs
        // SetUp again, so its notes start from the seeded text.
        if (!dialogOpen) {
            ASSERT_TRUE(QFile::remove(files.dataFile()));
            SetUp();
        }
        Form1 form(services());
        logIn(form);
        typeAtEnd(form, QStringLiteral("本次的修改"));
        pickProject(form, 1);
        // This start's backup must exist, so the restore gets past the check that refuses without
        // one and fails later, at the dialog or at the replacement.
        ASSERT_TRUE(form.startBackupTaken());
        const QByteArray dataBefore = bytesOf(files.dataFile());
        const QByteArray backupBefore = bytesOf(files.backupFile());
        // Old prompts are cleared so the checks below see only this restore's prompts.
        prompts.shown.clear();
        prompts.yesNoAnswers = {true};
        if (dialogOpen)
            form.Form_KeyDown(Form1::kKeyF1);
        else
            setFailingFileStepForTests(QStringLiteral("rename"));
        form.YODKp_Click(5);
        // Cleared right after the restore so the next switch can write.
        setFailingFileStepForTests(QString());
        ASSERT_GE(prompts.count(QStringLiteral("message")), 1);
        EXPECT_EQ(prompts.shown.last().title, QStringLiteral(" 无法还原！"));
        EXPECT_EQ(bytesOf(files.dataFile()), dataBefore);
        EXPECT_EQ(bytesOf(files.backupFile()), backupBefore);
        EXPECT_FALSE(form.isProtected());
        EXPECT_FALSE(form.windowTitle().endsWith(QStringLiteral("（只读模式）")));
        EXPECT_TRUE(form.isLoginValid());
        // The window goes on as before: an edit is still stored at the next switch.
        if (dialogOpen)
            form.passwordDialog()->unload();
        typeAtEnd(form, QStringLiteral("还能保存"));
        pickProject(form, 0);
        EXPECT_EQ(storedNote(QStringLiteral("乙")), QStringLiteral("乙的记录还能保存"));
    }
}

// The data file refuses on cue: a trigger that aborts every statement of one kind.
void refuse(const QString& dataFile, const char* what)
{
    // The trigger name carries the statement kind, so DELETE and UPDATE refusals are made and
    // dropped separately. RAISE(ABORT) fails the statement with the given message.
    ASSERT_TRUE(
        executeOn(dataFile, QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON [中心数据库] "
                                           "BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                                .arg(QLatin1String(what)))
            .ok);
}

void allowAgain(const QString& dataFile, const char* what)
{
    // Drops the trigger of that one kind only.
    ASSERT_TRUE(
        executeOn(dataFile, QStringLiteral("DROP TRIGGER refuse_%1").arg(QLatin1String(what))).ok);
}

TEST_F(Form1Menu, ADeleteTheFileRefusesChangesNothing)
{
    // The delete fails once because the file refuses it, and once because the file is gone from
    // its path.
    for (const bool fileGone : {false, true}) {
        SCOPED_TRACE(fileGone ? "data file gone" : "delete refused");
        Form1 form(services());
        logIn(form);
        typeAtEnd(form, QStringLiteral("未保存"));
        const QString edited = form.editorText();
        if (fileGone) {
            // The window's connection is closed first: on a POSIX system a handle opened before
            // the rename would still reach the moved file.
            form.DbConnection()->close();
            ASSERT_TRUE(
                QFile::rename(files.dataFile(), files.dataFile() + QStringLiteral(".moved")));
        } else {
            // Both kinds are refused, so the row can be neither deleted nor updated.
            refuse(files.dataFile(), "DELETE");
            refuse(files.dataFile(), "UPDATE");
        }

        prompts.yesNoAnswers = {true};
        form.YODKp_Click(1);
        ASSERT_EQ(prompts.count(QStringLiteral("message")), 1);
        EXPECT_EQ(prompts.shown.last().title, QStringLiteral(" 删除项目失败！"));
        EXPECT_TRUE(prompts.shown.last().text.startsWith(QStringLiteral("项目【甲】未能删除：")));
        // The failure must leave the unsaved edit in the editor, still dirty, with the same
        // project selected and all three projects listed.
        EXPECT_EQ(form.editorText(), edited) << "a notice took the note's place";
        EXPECT_TRUE(form.textDirty());
        EXPECT_EQ(form.currentProject(), QStringLiteral("甲"));
        EXPECT_EQ(listOf(form)->currentText(), QStringLiteral("甲"));
        EXPECT_EQ(listed(form),
                  (QStringList{QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")}));

        // When the file works again, the next switch stores the user's edit, nothing else.
        if (fileGone) {
            ASSERT_TRUE(
                QFile::rename(files.dataFile() + QStringLiteral(".moved"), files.dataFile()));
        } else {
            allowAgain(files.dataFile(), "DELETE");
            allowAgain(files.dataFile(), "UPDATE");
        }
        // This switch stores 甲's edit.
        pickProject(form, 1);
        EXPECT_EQ(storedNote(QStringLiteral("甲")), QStringLiteral("甲的记录未保存"));
        EXPECT_TRUE(hasProjectRow(files.dataFile(), QStringLiteral("甲")));
        // 甲's original note is sealed back under the default password, so the next pass starts
        // from the seeded text.
        ASSERT_TRUE(
            executeOn(files.dataFile(), updateRecordSql(sealNote(QStringLiteral("甲的记录"),
                                                                 QStringLiteral("secret77")),
                                                        QStringLiteral("甲")))
                .ok);
        // Cleared so the next pass again sees exactly one message.
        prompts.shown.clear();
    }
}

// The trigger appends # to the 任务列表 field of each inserted row. The insert succeeds, but looking
// the row up by the name typed finds nothing.
TEST_F(Form1Menu, ANewRowThatCannotBeOpenedLeavesTheShownProjectAsItWas)
{
    Form1 form(services());
    logIn(form);
    pickProject(form, 2);
    // The insert succeeds, but the row is not found under its name afterwards.
    ASSERT_TRUE(executeOn(files.dataFile(),
                          QStringLiteral("CREATE TRIGGER hide AFTER INSERT ON [中心数据库] BEGIN "
                                         "UPDATE [中心数据库] SET 任务列表 = 任务列表 || '#' "
                                         "WHERE rowid = NEW.rowid; END"))
                    .ok);
    prompts.textAnswers = {QStringLiteral("新项目")};
    form.YODKp_Click(0);
    ASSERT_EQ(prompts.count(QStringLiteral("message")), 1);
    EXPECT_TRUE(prompts.shown.last().text.contains(QStringLiteral("未能打开")));
    EXPECT_EQ(form.currentProject(), QStringLiteral("丙"));
    EXPECT_EQ(listOf(form)->currentText(), QStringLiteral("丙"));
    // A failed open leaves 丙 shown, unchanged and not dirty, rather than replacing it with the
    // welcome notice.
    EXPECT_EQ(form.editorText(), QStringLiteral("丙的记录"));
    EXPECT_FALSE(form.textDirty());

    // No switch or close ever writes the welcome notice into the project shown before.
    pickProject(form, 0);
    form.Form_QueryUnload(true);
    EXPECT_EQ(storedNote(QStringLiteral("丙")), QStringLiteral("丙的记录"));
    EXPECT_EQ(storedNote(QStringLiteral("甲")), QStringLiteral("甲的记录"));
}

TEST_F(Form1Menu, LogOutStoresUnsavedEditsFirst)
{
    Form1 form(services());
    logIn(form);
    typeAtEnd(form, QStringLiteral("最后一句"));
    // The fake clock moves on before the logout, so the logout notice carries the clock's time at
    // logout.
    clock.time = clock.time.addSecs(61);
    form.YODKp_Click(6);
    EXPECT_EQ(storedNote(QStringLiteral("甲")), QStringLiteral("甲的记录最后一句"));
    EXPECT_EQ(form.editorText(), logoutNotice(clock.time));
    EXPECT_TRUE(
        form.editorText().endsWith(QStringLiteral("   退出系统时间：2026年03月07日09:06:03分")));
    EXPECT_EQ(buttonOf(form, "Command1")->text(), QStringLiteral("登 陆"));
    EXPECT_TRUE(buttonOf(form, "Command1")->isEnabled());
    EXPECT_FALSE(form.isLoginValid());
    EXPECT_EQ(ender.ends, 0);

    // Menu commands do nothing while logged out; logging in again shows the note.
    form.YODKp_Click(0);
    EXPECT_EQ(prompts.count(QStringLiteral("text")), 0);
    // The password typed into the box that has the focus logs in: the box was emptied.
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(passwordBoxOf(form)->text(), QString());
    passwordBoxOf(form)->setFocus();
    QTest::keyClicks(passwordBoxOf(form), QStringLiteral("secret77"));
    QTest::keyClick(passwordBoxOf(form), Qt::Key_Return);
    // The login succeeds at the first try and shows the note with the stored edit.
    EXPECT_EQ(form.failedLogins(), 0);
    EXPECT_EQ(form.editorText(), QStringLiteral("甲的记录最后一句"));
}

TEST_F(Form1Menu, RightClickShowsTheMenuOfTheState)
{
    Form1 form(services());
    QMenu* shown = nullptr;
    bool editorEnabledDuringMenu = true;
    // The handler stands in for showing the menu. It records which menu was asked for and whether
    // the editor was enabled at that moment.
    form.setPopupHandler([&](QMenu* menu, const QPoint&) {
        shown = menu;
        editorEnabledDuringMenu = editorOf(form)->isEnabled();
    });
    // shown is reset before each click, so a click that offers no menu leaves null.
    auto rightClick = [&] {
        shown = nullptr;
        form.unTXT_MouseDown(Qt::RightButton, {});
        return shown;
    };

    // A real right click in the editor reaches the handler, never the built-in menu.
    QTest::mouseClick(editorOf(form)->viewport(), Qt::RightButton);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown, form.systemMenu()->YODK()); // logged out
    // The editor is disabled while the menu is up and enabled again afterwards, and its own
    // context menu is switched off.
    EXPECT_FALSE(editorEnabledDuringMenu);
    EXPECT_TRUE(editorOf(form)->isEnabled());
    EXPECT_EQ(editorOf(form)->contextMenuPolicy(), Qt::NoContextMenu);

    logIn(form);
    EXPECT_EQ(rightClick(), form.YODK()); // logged in
    form.YODKp_Click(6);
    EXPECT_EQ(rightClick(), form.systemMenu()->YODK()); // logged out again
    EXPECT_EQ(shown->title(), QStringLiteral("登陆系统菜单"));
}

TEST_F(Form1Menu, FocusReturnsToTheEditorWhenAMenuCloses)
{
    Form1 form(services());
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    logIn(form);
    ASSERT_EQ(QApplication::focusWidget(), editorOf(form));

    // Dismissed with Esc, and closed after a command that changes nothing (a title prompt
    // answered with Cancel): either way the next keys land in the note.
    for (const bool choose : {false, true}) {
        SCOPED_TRACE(choose ? "chosen" : "dismissed");
        bool menuSeen = false;
        // The timer fires while the menu is open, since the right click returns only after the
        // menu closes.
        QTimer::singleShot(50, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            menuSeen = menu == form.YODK();
            if (choose) {
                // Item 3 opens the title prompt. The scripted prompts hold no text answer, so it
                // changes nothing.
                form.findChild<QAction*>(QStringLiteral("YODKp_3"))->trigger();
                menu->close();
            } else {
                QTest::keyClick(menu, Qt::Key_Escape);
            }
        });
        QTest::mouseClick(editorOf(form)->viewport(), Qt::RightButton, {}, QPoint(40, 40));
        EXPECT_TRUE(menuSeen);
        EXPECT_EQ(QApplication::focusWidget(), editorOf(form));
        const QString before = form.editorText();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("k"));
        // One key typed lengthens the note by one character: the focus went back to the editor.
        EXPECT_EQ(form.editorText().size(), before.size() + 1);
        EXPECT_TRUE(passwordBoxOf(form)->text() == QString(24, QLatin1Char('*')));
    }
}

TEST_F(Form1Menu, AboutBoxIsCentredOnTheMainWindow)
{
    // Real dialogs are used here, so an actual modal About box exists to measure.
    DialogPrompts realPrompts;
    Form1Services s = services();
    s.prompts = &realPrompts;
    Form1 form(s);
    // The window lies wholly inside the screen, so centring the box on it is never cut short by
    // the screen's edge.
    form.setGeometry(60, 50, 640, 480); // inside the offscreen screen of 800 x 600
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QRect aboutFrame;
    QWidget* aboutParent = nullptr;
    // A zero-delay timer runs inside the box's modal loop, reads the box's parent and frame, then
    // closes it.
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        aboutParent = box->parentWidget();
        aboutFrame = box->frameGeometry();
        box->close();
    });
    // Logged out, a right click shows the system menu; its About item is chosen.
    form.setPopupHandler([](QMenu* menu, const QPoint&) {
        menu->findChild<QAction*>(QStringLiteral("YODKp_2"))->trigger();
    });
    form.unTXT_MouseDown(Qt::RightButton, {});
    EXPECT_EQ(aboutParent, &form);
    // A tolerance of a few pixels allows for rounding in the window frames.
    EXPECT_LE((aboutFrame.center() - form.frameGeometry().center()).manhattanLength(), 4)
        << "About at " << aboutFrame.center().x() << "," << aboutFrame.center().y();
}

TEST_F(Form1Menu, RightClickOnALockedWindowShowsTheSystemMenu)
{
    QFile::remove(files.dataFile());
    // The file is bound to another machine code, so the login leaves the window locked, with the
    // button showing 已锁定.
    writeBoundDataFile(QList<StoredProject>{}, QStringLiteral("ANOTHERPC"));
    Form1 form(services());
    logIn(form);
    ASSERT_EQ(buttonOf(form, "Command1")->text(), QStringLiteral("已锁定"));
    QMenu* shown = nullptr;
    form.setPopupHandler([&](QMenu* menu, const QPoint&) { shown = menu; });
    form.unTXT_MouseDown(Qt::RightButton, {});
    EXPECT_EQ(shown, form.systemMenu()->YODK());
}

TEST_F(Form1Menu, CloseWhileLoggedInStoresTheNoteAndCompacts)
{
    {
        Form1 form(services());
        logIn(form);
        typeAtEnd(form, QStringLiteral("收尾"));
        // A user close while logged in stores the edit, ends once, hides the window and leaves no
        // compaction target behind.
        EXPECT_TRUE(form.Form_QueryUnload(true));
        EXPECT_EQ(ender.ends, 1);
        EXPECT_FALSE(form.isVisible());
    }
    EXPECT_EQ(storedNote(QStringLiteral("甲")), QStringLiteral("甲的记录收尾"));
    EXPECT_FALSE(QFile::exists(files.compactionTarget()));

    // Logged out: ends at once; a close by the program saves nothing and lets it close.
    Form1 form(services());
    typeAtEnd(form, QStringLiteral("x"));
    EXPECT_TRUE(form.Form_QueryUnload(true));
    EXPECT_EQ(ender.ends, 2);
    // A close by the program (false) neither ends again nor stores, and returns false to let the
    // window close.
    EXPECT_FALSE(form.Form_QueryUnload(false));
    EXPECT_EQ(ender.ends, 2);
}

} // namespace
} // namespace talvenor::fakes
