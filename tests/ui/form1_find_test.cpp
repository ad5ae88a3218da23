// Finding text while logged in: the find bar on the note in the editor (counting, moving
// through the matches, closing with Esc), the search of every note (the editor's unsaved
// text included, the switch that saves first, the match selected), and both unavailable
// and emptied the moment the notes close. The data file never changes by a search.
#include "form1_test_util.h"
#include "support/form1_fixture.h"

#include "ui/main/find_bar.h"
#include "ui/main/note_search_window.h"
#include "ui/password/form2.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace talvenor::fakes {
namespace {

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class Form1Find : public Form1Fixture
{
protected:
    void SetUp() override
    {
        writeBoundDataFile(QList<StoredProject>{
            {QStringLiteral("甲"), QStringLiteral("Hello 世界\r\nhello again\r\nHELLO 世界")},
            {QStringLiteral("乙"), QStringLiteral("第一行\r\nA zebra crossing, ZEBRA")},
            {QStringLiteral("丙"), QStringLiteral("nothing here")}});
    }
    static QString selected(Form1& form) { return editorOf(form)->textCursor().selectedText(); }
    static int selectionStart(Form1& form) { return editorOf(form)->textCursor().selectionStart(); }
    static void typeInBar(Form1& form, const QString& text)
    {
        // As typed: every change of the box searches again.
        form.findBar()->findChild<QLineEdit*>(QStringLiteral("findText"))->setText(text);
    }
    static QString countText(Form1& form)
    {
        return form.findBar()->findChild<QLabel*>(QStringLiteral("findCount"))->text();
    }
};

TEST_F(Form1Find, FindBarCountsAndWalksTheMatchesOfTheNote)
{
    Form1 form(services());
    form.show();
    logIn(form);
    form.openFindBar();
    ASSERT_TRUE(form.findBar()->isVisible());

    typeInBar(form, QStringLiteral("hello"));
    EXPECT_EQ(form.findBar()->matchCount(), 3);
    EXPECT_EQ(selectionStart(form), 0); // from the caret at the end, around to the first
    EXPECT_EQ(countText(form), QStringLiteral("1/3"));
    const int walk[] = {2, 3, 1};
    for (int expected : walk) {
        form.findNextInNote();
        EXPECT_EQ(form.findBar()->currentMatch(), expected);
    }
    form.findPreviousInNote();
    EXPECT_EQ(form.findBar()->currentMatch(), 3);
    EXPECT_EQ(selected(form), QStringLiteral("HELLO"));

    typeInBar(form, QStringLiteral("世界"));
    EXPECT_EQ(form.findBar()->matchCount(), 2);
    typeInBar(form, QStringLiteral("再见"));
    EXPECT_EQ(form.findBar()->matchCount(), 0);
    EXPECT_EQ(countText(form), QStringLiteral("无匹配"));

    // Under the text, inside the editor: the text area makes room for it.
    QPlainTextEdit* editor = editorOf(form);
    const QRect bar = form.findBar()->geometry();
    EXPECT_TRUE(editor->geometry().contains(bar));
    EXPECT_LE(editor->viewport()->mapTo(&form, QPoint(0, editor->viewport()->height())).y(),
              bar.top());

    QTest::keyClick(form.findBar()->findChild<QLineEdit*>(QStringLiteral("findText")),
                    Qt::Key_Escape);
    EXPECT_FALSE(form.findBar()->isVisible());
    EXPECT_EQ(editor->viewport()->height(), editor->contentsRect().height());
}

TEST_F(Form1Find, KeysOpenTheBarAndTheSearchOnlyWhileLoggedIn)
{
    Form1 form(services());
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QPlainTextEdit* editor = editorOf(form);

    QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
    EXPECT_FALSE(form.findBar()->isVisible()); // logged out
    QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(form.noteSearchWindow()->isVisible());

    logIn(form);
    QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(form.findBar()->isVisible());
    typeInBar(form, QStringLiteral("HELLO"));
    QTest::keyClick(editor, Qt::Key_F3);
    EXPECT_EQ(form.findBar()->currentMatch(), 2);
    QTest::keyClick(editor, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(form.findBar()->currentMatch(), 1);
    QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(form.noteSearchWindow()->isVisible());

    // The editor's menu keeps its seven items in their order, the exchange items ahead of
    // the last.
    QStringList captions;
    for (QAction* a : form.YODK()->actions())
        captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(
        captions,
        (QStringList{QStringLiteral("新增一个项目类别"), QStringLiteral("删除当前项目"),
                     QStringLiteral("-"), QStringLiteral("编辑主程序窗口信息"), QStringLiteral("-"),
                     QStringLiteral("还原上一次记录"), QStringLiteral("导出全部记录…"),
                     QStringLiteral("导入文本文件…"), QStringLiteral("打开历史备份…"),
                     QStringLiteral("-"), QStringLiteral("退  出")}));
}

TEST_F(Form1Find, SearchOfEveryNoteOpensTheMatchAfterSavingTheNoteLeft)
{
    Form1 form(services());
    logIn(form);
    typeAtEnd(form, QStringLiteral("\nan unsaved zebra"));
    const QByteArray before = fileBytes(files.dataFile());

    form.openNoteSearch();
    NoteSearchWindow* window = form.noteSearchWindow();
    ASSERT_TRUE(window->isVisible());
    window->findChild<QLineEdit*>(QStringLiteral("searchText"))->setText(QStringLiteral("Zebra"));
    window->runSearch();
    ASSERT_EQ(window->hitCount(), 2);
    EXPECT_EQ(window->result().hits[0].project, QStringLiteral("甲")); // the editor's text
    EXPECT_EQ(window->result().hits[1].project, QStringLiteral("乙"));
    EXPECT_EQ(window->result().hits[1].matches, 2);
    EXPECT_EQ(window->resultList()->topLevelItemCount(), 2);
    EXPECT_EQ(fileBytes(files.dataFile()), before); // a search writes nothing

    ASSERT_TRUE(window->chooseHit(1));
    EXPECT_EQ(storedNote(QStringLiteral("甲")),
              QStringLiteral("Hello 世界\r\nhello again\r\nHELLO 世界\r\nan unsaved zebra"));
    EXPECT_EQ(form.currentProject(), QStringLiteral("乙"));
    EXPECT_EQ(listOf(form)->currentText(), QStringLiteral("乙"));
    EXPECT_EQ(selected(form), QStringLiteral("zebra"));
    EXPECT_EQ(selectionStart(form), QStringLiteral("第一行\nA ").size());
    // F3 goes on from the match.
    form.findNextInNote();
    EXPECT_EQ(selected(form), QStringLiteral("ZEBRA"));

    // Esc in the window hides it, and the lines found go with it.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->hitCount(), 0);
    EXPECT_EQ(window->resultList()->topLevelItemCount(), 0);
}

// Another program holds the data file in a write of its own: the search says so in words
// and lists nothing; once the file is free it finds again.
TEST_F(Form1Find, SearchOfAFileHeldByAnotherProgramSaysSo)
{
    Form1 form(services());
    logIn(form);
    form.openNoteSearch();
    NoteSearchWindow* window = form.noteSearchWindow();
    window->findChild<QLineEdit*>(QStringLiteral("searchText"))->setText(QStringLiteral("zebra"));
    auto* status = window->findChild<QLabel*>(QStringLiteral("searchStatus"));
    ASSERT_NE(status, nullptr);
    {
        Connection other;
        ASSERT_TRUE(other.open(files.dataFile()));
        ASSERT_TRUE(other.execute(QStringLiteral("BEGIN EXCLUSIVE")));
        window->runSearch();
        EXPECT_EQ(window->hitCount(), 0);
        EXPECT_TRUE(status->text().startsWith(
            QStringLiteral("无法读取数据文件：数据文件正被其他程序占用。（详细信息：")))
            << status->text().toStdString();
        ASSERT_TRUE(other.execute(QStringLiteral("ROLLBACK")));
    }
    window->runSearch();
    EXPECT_EQ(window->hitCount(), 1);
}

TEST_F(Form1Find, SearchIsUnavailableAndEmptiedWhenTheNotesClose)
{
    {
        Form1 form(services());
        EXPECT_TRUE(form.searchNotes(QStringLiteral("hello")).hits.empty()); // logged out
        form.openNoteSearch();
        EXPECT_FALSE(form.noteSearchWindow()->isVisible());
    }

    // Each way the notes close: log out, the lock, the read-only mode after a restore, a
    // password change (after which the window may only be ended).
    const std::function<void(Form1&)> closings[] = {
        [](Form1& f) { f.YODKp_Click(6); },
        [](Form1& f) { f.lockAfterIdle(); },
        [this](Form1& f) {
            prompts.yesNoAnswers.push_back(true);
            f.YODKp_Click(5);
        },
        [](Form1& f) {
            f.Form_KeyDown(Form1::kKeyF1);
            Form2* dialog = f.passwordDialog();
            ASSERT_NE(dialog, nullptr);
            dialog->pas1(0)->setText(QStringLiteral("secret77"));
            dialog->pas1(1)->setText(QStringLiteral("changed99"));
            dialog->pas1(2)->setText(QStringLiteral("changed99"));
            dialog->Command1_Click(1);
            ASSERT_TRUE(f.isLockedForGood());
        },
    };
    for (const auto& close : closings) {
        Form1 form(services()); // a window of its own: a restore or a change is for good
        logIn(form);
        form.openFindBar();
        form.openNoteSearch();
        NoteSearchWindow* window = form.noteSearchWindow();
        window->findChild<QLineEdit*>(QStringLiteral("searchText"))
            ->setText(QStringLiteral("hello"));
        window->runSearch();
        ASSERT_EQ(window->hitCount(), 3); // three lines of 甲
        ASSERT_FALSE(form.findBar()->isHidden());
        close(form);
        EXPECT_TRUE(form.findBar()->isHidden());
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(window->hitCount(), 0);
        EXPECT_EQ(window->resultList()->topLevelItemCount(), 0);
        EXPECT_TRUE(form.searchNotes(QStringLiteral("hello")).hits.empty());
        EXPECT_FALSE(window->chooseHit(0));
        form.openNoteSearch();
        EXPECT_FALSE(window->isVisible());
        form.openFindBar(); // only the read-only mode still shows a note to find in
        EXPECT_EQ(!form.findBar()->isHidden(), form.mayFindInNote());
    }
}

} // namespace
} // namespace talvenor::fakes
