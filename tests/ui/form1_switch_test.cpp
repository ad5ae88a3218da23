// Saving and switching projects on a real data file: what is written and when, saves that
// fail and keep the edit, and the undo history that never leaves the note being edited.
#include "form1_test_util.h"
#include "support/form1_fixture.h"

#include "crypto/record_codec.h"
#include "ui/main/idle_lock.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <cstdio>
#include <gtest/gtest.h>

namespace talvenor::fakes {
namespace {

class Form1Switch : public Form1Fixture
{
protected:
    void SetUp() override
    {
        writeBoundDataFile(
            QList<StoredProject>{{QStringLiteral("甲"), QStringLiteral("甲的记录")},
                                 {QStringLiteral("乙"), QStringLiteral("乙的记录")}});
    }
};

TEST_F(Form1Switch, SwitchStoresTheProjectLeftUnderItsOwnName)
{
    Form1 form(services());
    logIn(form);
    typeAtEnd(form, QStringLiteral("\n新的一行"));
    EXPECT_TRUE(form.textDirty());

    pickProject(form, 1);
    EXPECT_EQ(storedNote(QStringLiteral("甲")), QStringLiteral("甲的记录\r\n新的一行"));
    EXPECT_EQ(storedNote(QStringLiteral("乙")), QStringLiteral("乙的记录"));
    EXPECT_EQ(form.editorText(), QStringLiteral("乙的记录"));
    EXPECT_EQ(form.currentProject(), QStringLiteral("乙"));
    EXPECT_FALSE(form.textDirty());
    EXPECT_EQ(editorOf(form)->textCursor().position(), editorOf(form)->toPlainText().size());

    // An emptied note is stored as the empty text, also when the window had given up its
    // connection meanwhile.
    editorOf(form)->clear();
    form.DbConnection()->close();
    pickProject(form, 0);
    EXPECT_EQ(storedRecord(files.dataFile(), QStringLiteral("乙")), QString());
    EXPECT_EQ(form.currentProject(), QStringLiteral("甲"));
}

// Another program puts a new data file in place (a copy renamed over it) while the user
// is logged in: the edit is stored in the file the name holds now, never into the replaced
// file nobody reads again, and the next note comes from the new file.
TEST_F(Form1Switch, AFileRenamedOverTheDataFileGetsTheEditAndGivesTheNextNote)
{
    Form1 form(services());
    logIn(form);
    pickProject(form, 1);
    pickProject(form, 0); // the window's connection has served a few switches
    typeAtEnd(form, QStringLiteral("+修改"));

    const QString copy = files.dataFile() + QStringLiteral(".new");
    ASSERT_TRUE(QFile::copy(files.dataFile(), copy));
    ASSERT_TRUE(executeOn(copy, QStringLiteral("update [中心数据库] set [记录]='%1' where "
                                               "任务列表='乙'")
                                    .arg(sealNote(QStringLiteral("新文件里的乙"),
                                                  QStringLiteral("secret77"))))
                    .ok);
    ASSERT_EQ(::rename(QFile::encodeName(copy).constData(),
                       QFile::encodeName(files.dataFile()).constData()),
              0);

    pickProject(form, 1);
    EXPECT_EQ(storedNote(QStringLiteral("甲")), QStringLiteral("甲的记录+修改"));
    EXPECT_EQ(form.editorText(), QStringLiteral("新文件里的乙"));
    EXPECT_FALSE(form.textDirty());
}

// A switch shows the end of the note it opens, where the caret is, whichever part of the
// note left was in view.
TEST_F(Form1Switch, TheOpenedNoteIsShownAtItsEndWhereTheCaretIs)
{
    QString note;
    for (int line = 0; line < 300; ++line)
        note += QStringLiteral("第%1行的记录\r\n").arg(line);
    note += QStringLiteral("最后一行");
    ASSERT_TRUE(QFile::remove(files.dataFile()));
    writeBoundDataFile(
        QList<StoredProject>{{QStringLiteral("甲"), note}, {QStringLiteral("乙"), note}});
    Form1 form(services());
    form.show();
    logIn(form);
    QPlainTextEdit* editor = editorOf(form);
    for (int target : {1, 0}) {
        editor->moveCursor(QTextCursor::Start); // the note left is viewed from its top
        ASSERT_EQ(editor->verticalScrollBar()->value(), 0);
        pickProject(form, target);
        EXPECT_EQ(form.editorText(), note);
        EXPECT_EQ(editor->textCursor().position(), editor->document()->characterCount() - 1);
        EXPECT_TRUE(editor->viewport()->rect().contains(editor->cursorRect()));
        EXPECT_GT(editor->verticalScrollBar()->value(), 0);
    }
}

TEST_F(Form1Switch, SwitchWithoutAnEditWritesNothing)
{
    // A stored form the program would never write (lower case, one space): any save would
    // replace it by the canonical form.
    const QString odd = sealNote(QStringLiteral("甲的记录"), QStringLiteral("secret77")).toLower();
    ASSERT_TRUE(
        executeOn(
            files.dataFile(),
            QStringLiteral("update [中心数据库] set [记录]='%1' where 任务列表='甲'").arg(odd))
            .ok);
    Form1 form(services());
    logIn(form);
    EXPECT_EQ(form.editorText(), QStringLiteral("甲的记录"));
    pickProject(form, 1);
    pickProject(form, 0);
    EXPECT_EQ(storedRecord(files.dataFile(), QStringLiteral("甲")), odd);
}

TEST_F(Form1Switch, SelectingWhileLoggedOutNeitherSavesNorLoads)
{
    Form1 form(services());
    const QString notice = form.editorText();
    typeAtEnd(form, QStringLiteral("x"));
    pickProject(form, 1);
    EXPECT_EQ(form.editorText(), notice + QStringLiteral("x"));
    EXPECT_FALSE(form.textDirty());
    EXPECT_EQ(storedNote(QStringLiteral("甲")), QStringLiteral("甲的记录"));
}

// Ways a save can fail; each must keep the edit in the editor, marked unsaved.
enum class Breakage { TableRefusesUpdates, DataFileGone, NoteCannotBeSealed };

class Form1FailedSave : public Form1Switch, public ::testing::WithParamInterface<Breakage>
{
};

TEST_P(Form1FailedSave, KeepsTheEditAndSaysWhichProject)
{
    Form1 form(services());
    logIn(form);
    typeAtEnd(form, QStringLiteral("未保存的修改"));
    const QString edited = form.editorText();
    const QString storedBefore = storedRecord(files.dataFile(), QStringLiteral("甲")).value();

    switch (GetParam()) {
    case Breakage::TableRefusesUpdates:
        ASSERT_TRUE(executeOn(files.dataFile(),
                              QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON [中心数据库] "
                                             "BEGIN SELECT RAISE(ABORT, 'disk full'); END"))
                        .ok);
        break;
    case Breakage::DataFileGone:
        form.DbConnection()->close();
        ASSERT_TRUE(QFile::rename(files.dataFile(), files.dataFile() + QStringLiteral(".moved")));
        break;
    case Breakage::NoteCannotBeSealed:
        form.codec().txtPassword.clear(); // the codec then leaves the plain text as it is
        break;
    }

    pickProject(form, 1);
    EXPECT_EQ(form.editorText(), edited);
    EXPECT_TRUE(form.textDirty());
    EXPECT_EQ(form.currentProject(), QStringLiteral("甲"));
    EXPECT_EQ(listOf(form)->currentText(), QStringLiteral("甲"));
    ASSERT_EQ(prompts.count(QStringLiteral("message")), 1);
    EXPECT_TRUE(prompts.shown.last().text.contains(QStringLiteral("【甲】")));
    // What failed, in Chinese on the first line; the engine's words only as the detail.
    const QString said = prompts.shown.last().text;
    const QString firstLine = said.section(QStringLiteral("\r\n"), 0, 0);
    switch (GetParam()) {
    case Breakage::TableRefusesUpdates:
        // The trigger's abort is the engine's constraint failure: the words say so.
        EXPECT_TRUE(firstLine.contains(QStringLiteral("数据文件的约束拒绝了这次写入")))
            << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("\r\n详细信息：")) &&
                    said.contains(QStringLiteral("disk full")));
        break;
    case Breakage::DataFileGone:
        EXPECT_TRUE(firstLine.contains(QStringLiteral("数据文件无法打开"))) << said.toStdString();
        break;
    case Breakage::NoteCannotBeSealed:
        EXPECT_TRUE(firstLine.contains(QStringLiteral("记录过长"))) << said.toStdString();
        break;
    }
    EXPECT_FALSE(firstLine.contains(QStringLiteral("step"))) << said.toStdString();
    const QString file =
        files.dataFile() +
        (GetParam() == Breakage::DataFileGone ? QStringLiteral(".moved") : QString());
    EXPECT_EQ(storedRecord(file, QStringLiteral("甲")), storedBefore);

    // Logging out does not drop it either.
    form.YODKp_Click(6);
    EXPECT_TRUE(form.isLoginValid());
    EXPECT_EQ(form.editorText(), edited);

    // Closing asks first; No keeps the window and the edit.
    prompts.yesNoAnswers = {false, true};
    EXPECT_TRUE(form.Form_QueryUnload(true));
    EXPECT_EQ(ender.ends, 0);
    EXPECT_EQ(form.editorText(), edited);
    EXPECT_TRUE(form.Form_QueryUnload(true));
    EXPECT_EQ(ender.ends, 1);
    EXPECT_EQ(storedRecord(file, QStringLiteral("甲")), storedBefore);
}

std::string breakageName(const ::testing::TestParamInfo<Breakage>& info)
{
    switch (info.param) {
    case Breakage::TableRefusesUpdates:
        return "TableRefusesUpdates";
    case Breakage::DataFileGone:
        return "DataFileGone";
    case Breakage::NoteCannotBeSealed:
        return "NoteCannotBeSealed";
    }
    return "unknown";
}

INSTANTIATE_TEST_SUITE_P(Breakages, Form1FailedSave,
                         ::testing::Values(Breakage::TableRefusesUpdates, Breakage::DataFileGone,
                                           Breakage::NoteCannotBeSealed),
                         breakageName);

// Every way the window stores the note it shows: by itself on the user-interface thread
// (the switch, the log-out) or on a thread of its own (the lock, the autosave).
enum class StoreWay { Switch, LogOut, IdleLock, Autosave };

class Form1SharedName : public Form1Fixture, public ::testing::WithParamInterface<StoreWay>
{
};

// Two rows share a name (a file another program wrote): the window lists and opens the
// first, and storing its note writes that row only; the second keeps its own note.
TEST_P(Form1SharedName, StoringTheNoteWritesOnlyTheRowItWasReadFrom)
{
    writeBoundDataFile(
        QList<StoredProject>{{QStringLiteral("甲"), QStringLiteral("第一行的记录")},
                             {QStringLiteral("乙"), QStringLiteral("乙的记录")},
                             {QStringLiteral("甲"), QStringLiteral("第二行的记录")}});
    const std::optional<QString> secondBefore =
        storedRecords(files.dataFile(), QStringLiteral("甲")).value(1);
    ASSERT_TRUE(secondBefore);
    Form1 form(services());
    logIn(form);
    ASSERT_EQ(form.currentProject(), QStringLiteral("甲"));
    ASSERT_EQ(form.editorText(), QStringLiteral("第一行的记录"));
    typeAtEnd(form, QStringLiteral("\n改了"));

    switch (GetParam()) {
    case StoreWay::Switch:
        pickProject(form, 1);
        break;
    case StoreWay::LogOut:
        form.YODKp_Click(6);
        break;
    case StoreWay::IdleLock:
        idle.milliseconds = 60000;
        form.idleLock()->Timer2_Timer();
        idle.milliseconds = 0;
        form.settleLockStore();
        break;
    case StoreWay::Autosave:
        form.autosaveNow();
        form.settleAutosave();
        break;
    }
    EXPECT_EQ(prompts.count(QStringLiteral("message")), 0);
    const QList<std::optional<QString>> rows =
        storedRecords(files.dataFile(), QStringLiteral("甲"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(openNote(rows[0].value_or(QString()), QStringLiteral("secret77")),
              QStringLiteral("第一行的记录\r\n改了"));
    EXPECT_EQ(rows[1], secondBefore);
    EXPECT_EQ(storedNote(QStringLiteral("乙")), QStringLiteral("乙的记录"));
}

std::string storeWayName(const ::testing::TestParamInfo<StoreWay>& info)
{
    switch (info.param) {
    case StoreWay::Switch:
        return "Switch";
    case StoreWay::LogOut:
        return "LogOut";
    case StoreWay::IdleLock:
        return "IdleLock";
    case StoreWay::Autosave:
        return "Autosave";
    }
    return "unknown";
}

INSTANTIATE_TEST_SUITE_P(Ways, Form1SharedName,
                         ::testing::Values(StoreWay::Switch, StoreWay::LogOut, StoreWay::IdleLock,
                                           StoreWay::Autosave),
                         storeWayName);

TEST_F(Form1Switch, UndoStaysWithinTheNoteBeingEdited)
{
    Form1 form(services());
    logIn(form);
    typeAtEnd(form, QStringLiteral("A"));
    typeAtEnd(form, QStringLiteral("B"));
    EXPECT_TRUE(buttonOf(form, "Command2")->isEnabled());
    form.Command2_Click();
    EXPECT_EQ(form.editorText(), QStringLiteral("甲的记录A"));
    form.Command3_Click();
    EXPECT_EQ(form.editorText(), QStringLiteral("甲的记录AB"));

    pickProject(form, 1);
    for (int i = 0; i < 5; ++i) {
        form.Command2_Click();
        EXPECT_EQ(form.editorText(), QStringLiteral("乙的记录"));
    }
    pickProject(form, 0);
    EXPECT_EQ(storedNote(QStringLiteral("乙")), QStringLiteral("乙的记录"));

    // Logged out, neither button brings note text back.
    typeAtEnd(form, QStringLiteral("C"));
    form.YODKp_Click(6);
    const QString notice = form.editorText();
    form.Command2_Click();
    form.Command3_Click();
    EXPECT_EQ(form.editorText(), notice);
}

TEST_F(Form1Switch, ChangeHandlerKeepsCounterCaretAndFlag)
{
    Form1 form(services());
    // The first text the window ever showed (the login notice) did not count as an edit.
    EXPECT_FALSE(form.textDirty());
    logIn(form);
    const qsizetype length = editorOf(form)->toPlainText().size();
    typeAtEnd(form, QStringLiteral("x"));
    EXPECT_EQ(form.JsQ(1), QString::number(length + 1));
    EXPECT_EQ(form.Gusbit(), QString::number(length + 1));
    EXPECT_TRUE(form.textDirty());

    // A paste moves the remembered caret by one before the caret position replaces it.
    QTextCursor c = editorOf(form)->textCursor();
    c.setPosition(0);
    editorOf(form)->setTextCursor(c);
    editorOf(form)->insertPlainText(QString(100, QLatin1Char('p')));
    EXPECT_EQ(form.Gusbit(), QStringLiteral("100"));
    EXPECT_EQ(form.JsQ(1), QString::number(length + 101));
}

} // namespace
} // namespace talvenor::fakes
