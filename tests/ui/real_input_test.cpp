// Every handler of the windows reached as a user reaches it: keys typed into the boxes,
// clicks on the buttons, the list chosen through its pop-up view or the keyboard, the menus'
// items chosen by their names after a real right-click or with the keys of the real menu,
// F1 and F2 on the widget with the focus. A handler wired to the wrong signal, or not at
// all, fails its row.
#include "form1_test_util.h"
#include "support/form1_fixture.h"

#include "ui/main/find_bar.h"
#include "ui/main/note_search_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <gtest/gtest.h>

namespace talvenor::fakes {
namespace {

// Bundles what a row's act and check may touch. Every field is a reference into the fixture or the
// running test body, so a Ctx is only usable during one test.
struct Ctx
{
    Form1& form;
    // The plain note stored for a project under a password; nullopt without its row.
    std::function<std::optional<QString>(const QString&, const QString&)> stored;
    ScriptedPrompts& prompts;
    RecordingEnder& ender;
    const QString& dataFile;
};

// A table entry: name becomes the test's name, loggedIn makes the test log in with secret77 before
// act, and check runs right after act on the same form.
struct Row
{
    const char* name;
    bool loggedIn; // the row starts after a login
    std::function<void(Ctx&)> act;
    std::function<void(Ctx&)> check;
};

void typeInto(QWidget* w, const QString& text)
{
    typeText(w, text);
}

// A right-click into the editor, and the named item of the menu it shows.
void chooseFromMenu(Ctx& c, const char* item)
{
    // The handler receives the menu that the right-click produces, finds the item by objectName,
    // such as YODKp_3, and triggers it. ASSERT_NE inside the lambda returns only from the lambda,
    // so a missing item fails the test but the click still completes.
    c.form.setPopupHandler([item](QMenu* menu, const QPoint&) {
        QAction* a = menu->findChild<QAction*>(QString::fromLatin1(item));
        ASSERT_NE(a, nullptr) << item;
        a->trigger();
    });
    QTest::mouseClick(editorOf(c.form)->viewport(), Qt::RightButton, {}, QPoint(30, 30));
    // Reset to empty so the handler does not outlive this call.
    c.form.setPopupHandler({});
}

// F1 or F2 while the editor has the focus; the key still reaches the editor.
Form2* openDialogWith(Ctx& c, Qt::Key key)
{
    // Focus goes first so the key arrives as a user's would, with the editor focused.
    editorOf(c.form)->setFocus();
    pressInWindow(&c.form, key);
    // The dialog the key opened, or nullptr when none is open; the rows assert on it before using
    // it.
    return c.form.passwordDialog();
}

// The first box gets the current password and the second and third get the new one twice. The rows
// differ in which box receives Enter or which button is clicked.
void fillDialog(Form2* d, const QString& current, const QString& fresh)
{
    typeInto(d->pas1(0), current);
    typeInto(d->pas1(1), fresh);
    typeInto(d->pas1(2), fresh);
}

// Rows with loggedIn set start on 甲 with its note in the editor, which the typing and switching
// rows rely on.
const Row kRows[] = {
    {"PasswordBoxEnterLogsIn", false,
     [](Ctx& c) {
         typeInto(passwordBoxOf(c.form), QStringLiteral("secret77"));
         QTest::keyClick(passwordBoxOf(c.form), Qt::Key_Enter);
     },
     [](Ctx& c) { EXPECT_EQ(c.form.editorText(), QStringLiteral("甲的记录")); }},
    {"LoginButtonClickLogsIn", false,
     [](Ctx& c) {
         typeInto(passwordBoxOf(c.form), QStringLiteral("secret77"));
         QTest::mouseClick(buttonOf(c.form, "Command1"), Qt::LeftButton);
     },
     [](Ctx& c) { EXPECT_EQ(c.form.sessionState(), SessionState::LoggedIn); }},
    {"PasswordBoxClickEmptiesIt", false,
     [](Ctx& c) {
         typeInto(passwordBoxOf(c.form), QStringLiteral("half typed"));
         QTest::mouseClick(passwordBoxOf(c.form), Qt::LeftButton);
     },
     [](Ctx& c) { EXPECT_EQ(passwordBoxOf(c.form)->text(), QString()); }},
    {"ListChosenInItsPopupViewSwitches", true,
     [](Ctx& c) {
         QComboBox* list = listOf(c.form);
         // The click must land on a shown item, so the row waits for the pop-up's window to be
         // exposed before taking the item's rect.
         list->showPopup();
         QAbstractItemView* view = list->view();
         ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
         // Model row 2 is the third project written by the test, 丙.
         const QRect item = view->visualRect(view->model()->index(2, 0));
         QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
     },
     [](Ctx& c) {
         EXPECT_EQ(c.form.currentProject(), QStringLiteral("丙"));
         EXPECT_EQ(c.form.editorText(), QStringLiteral("丙的记录"));
     }},
    {"ListChosenWithTheKeyboardSavesAndSwitches", true,
     [](Ctx& c) {
         // Typing before the switch makes the note dirty. The check reads 甲 back from storage to
         // prove the switch saved it first.
         typeInto(editorOf(c.form), QStringLiteral("加一句"));
         listOf(c.form)->setFocus();
         // Down on a focused, closed combo box moves the current index from 0 to 1, which is 乙,
         // without opening the list.
         QTest::keyClick(listOf(c.form), Qt::Key_Down);
     },
     [](Ctx& c) {
         EXPECT_EQ(c.form.currentProject(), QStringLiteral("乙"));
         EXPECT_EQ(c.stored(QStringLiteral("甲"), QStringLiteral("secret77")),
                   QStringLiteral("甲的记录加一句"));
     }},
    {"TypingMarksTheNoteAndArmsUndo", true,
     [](Ctx& c) { typeInto(editorOf(c.form), QStringLiteral("ab")); },
     [](Ctx& c) {
         EXPECT_TRUE(c.form.textDirty());
         EXPECT_TRUE(buttonOf(c.form, "Command2")->isEnabled());
         EXPECT_EQ(c.form.editorText(), QStringLiteral("甲的记录ab"));
     }},
    {"UndoRedoButtonsAndAClickIntoTheEditor", true,
     [](Ctx& c) {
         typeInto(editorOf(c.form), QStringLiteral("ab"));
         QTest::mouseClick(buttonOf(c.form, "Command2"), Qt::LeftButton);
         // One undo removes only the last character, so each typed key is its own undo state.
         EXPECT_EQ(c.form.editorText(), QStringLiteral("甲的记录a"));
         // undoBusy stays set through undo and redo; the check expects the later click into the
         // editor to clear it.
         EXPECT_TRUE(c.form.undoBusy());
         QTest::mouseClick(buttonOf(c.form, "Command3"), Qt::LeftButton);
         EXPECT_EQ(c.form.editorText(), QStringLiteral("甲的记录ab"));
         QTest::mouseClick(editorOf(c.form)->viewport(), Qt::LeftButton);
     },
     [](Ctx& c) { EXPECT_FALSE(c.form.undoBusy()); }},
    {"MenuAddProject", true,
     [](Ctx& c) {
         // Queued answer for the name prompt the add-project handler raises.
         c.prompts.textAnswers.push_back(QStringLiteral("新项目"));
         chooseFromMenu(c, "YODKp_0");
     },
     [](Ctx& c) {
         EXPECT_TRUE(hasProjectRow(c.dataFile, QStringLiteral("新项目")));
         EXPECT_EQ(c.form.currentProject(), QStringLiteral("新项目"));
     }},
    {"MenuDeleteProject", true,
     [](Ctx& c) {
         // A queued yes to the confirmation. Deleting the current project, 甲, leaves 2 of the 3
         // list entries.
         c.prompts.yesNoAnswers.push_back(true);
         chooseFromMenu(c, "YODKp_1");
     },
     [](Ctx& c) {
         EXPECT_FALSE(hasProjectRow(c.dataFile, QStringLiteral("甲")));
         EXPECT_EQ(listOf(c.form)->count(), 2);
     }},
    {"MenuEditTitle", true,
     [](Ctx& c) {
         c.prompts.textAnswers.push_back(QStringLiteral("新的标题"));
         chooseFromMenu(c, "YODKp_3");
     },
     [](Ctx& c) {
         EXPECT_EQ(c.form.windowTitle(), QStringLiteral("新的标题"));
         // Field 4 of the stored configuration holds the title.
         EXPECT_EQ(storedConfigField(c.dataFile, 4), QStringLiteral("新的标题"));
     }},
    {"MenuRestore", true,
     [](Ctx& c) {
         c.prompts.yesNoAnswers.push_back(true);
         chooseFromMenu(c, "YODKp_5");
     },
     [](Ctx& c) {
         EXPECT_TRUE(c.form.isProtected());
         // The read-only suffix is appended to the title, not put in its place.
         EXPECT_TRUE(c.form.windowTitle().endsWith(QStringLiteral("（只读模式）")));
     }},
    {"MenuLogOut", true, [](Ctx& c) { chooseFromMenu(c, "YODKp_6"); },
     [](Ctx& c) { EXPECT_TRUE(c.form.isLoggedOut()); }},
    {"RealMenuWithKeysLogsOut", true,
     [](Ctx& c) {
         // The real pop-up: Up from no item goes to the last one, "退  出"; Enter chooses it.
         bool seen = false;
         // The click does not return while the real pop-up is open, so the keys come from a timer
         // that fires while it runs; the 50 ms give it time to open.
         QTimer::singleShot(50, [&] {
             auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
             ASSERT_NE(menu, nullptr);
             // seen also proves the open pop-up is the form's YODK menu and not some other one.
             seen = menu == c.form.YODK();
             QTest::keyClick(menu, Qt::Key_Up);
             QTest::keyClick(menu, Qt::Key_Return);
         });
         QTest::mouseClick(editorOf(c.form)->viewport(), Qt::RightButton, {}, QPoint(30, 30));
         EXPECT_TRUE(seen);
     },
     [](Ctx& c) { EXPECT_TRUE(c.form.isLoggedOut()); }},
    {"SystemMenuLoginItem", false,
     [](Ctx& c) {
         // Without a login, the right-click gives the system menu, whose YODKp_0 only empties the
         // password box.
         typeInto(passwordBoxOf(c.form), QStringLiteral("abc"));
         chooseFromMenu(c, "YODKp_0");
     },
     [](Ctx& c) { EXPECT_EQ(passwordBoxOf(c.form)->text(), QString()); }},
    {"SystemMenuAbout", false, [](Ctx& c) { chooseFromMenu(c, "YODKp_2"); },
     [](Ctx& c) { EXPECT_EQ(c.prompts.count(QStringLiteral("about")), 1); }},
    {"F1OpensTheChangeAndItsButtonApplies", true,
     [](Ctx& c) {
         Form2* d = openDialogWith(c, Qt::Key_F1);
         ASSERT_NE(d, nullptr);
         EXPECT_EQ(d->windowTitle(), QStringLiteral("用户修改密码！"));
         fillDialog(d, QStringLiteral("secret77"), QStringLiteral("newpass88"));
         // Command1(1) is the apply button.
         QTest::mouseClick(d->Command1(1), Qt::LeftButton);
     },
     [](Ctx& c) {
         // A successful change locks the form for good and stores the notes under the new
         // password, read back here for 乙.
         EXPECT_TRUE(c.form.isLockedForGood());
         EXPECT_EQ(c.stored(QStringLiteral("乙"), QStringLiteral("newpass88")),
                   QStringLiteral("乙的记录"));
     }},
    {"F2OpensTheMigrationAndEnterInTheSecondBoxApplies", true,
     [](Ctx& c) {
         Form2* d = openDialogWith(c, Qt::Key_F2);
         ASSERT_NE(d, nullptr);
         EXPECT_EQ(d->windowTitle(), QStringLiteral("用户数据迁移！"));
         fillDialog(d, QStringLiteral("secret77"), QStringLiteral("moved4you"));
         QTest::keyClick(d->pas1(1), Qt::Key_Return);
     },
     [](Ctx& c) {
         EXPECT_TRUE(c.form.isLockedForGood());
         EXPECT_EQ(c.stored(QStringLiteral("甲"), QStringLiteral("moved4you")),
                   QStringLiteral("甲的记录"));
     }},
    {"DialogBackButtonCloses", true,
     [](Ctx& c) {
         Form2* d = openDialogWith(c, Qt::Key_F1);
         ASSERT_NE(d, nullptr);
         // Command1(0) is the back button. qWait(0) lets queued events such as a deferred close
         // run.
         QTest::mouseClick(d->Command1(0), Qt::LeftButton);
         QTest::qWait(0);
     },
     [](Ctx& c) {
         // The dialog may close later than the click, so this polls for up to 2 s until
         // passwordDialog gives nullptr.
         EXPECT_TRUE(QTest::qWaitFor([&] { return c.form.passwordDialog() == nullptr; }, 2000));
         EXPECT_TRUE(buttonOf(c.form, "Command3")->isEnabled());
         EXPECT_EQ(c.form.sessionState(), SessionState::LoggedIn);
     }},
    {"DialogWrongCurrentPasswordWithEnterInTheFirstBox", true,
     [](Ctx& c) {
         Form2* d = openDialogWith(c, Qt::Key_F1);
         ASSERT_NE(d, nullptr);
         fillDialog(d, QStringLiteral("wrong77"), QStringLiteral("newpass88"));
         // With a wrong current password, Enter in the first box shows the error, empties only
         // that box, keeps the new password in the second box and leaves the session logged in.
         QTest::keyClick(d->pas1(0), Qt::Key_Return);
         EXPECT_EQ(d->Label1()->text(), QStringLiteral("原始密码不正确，请重新输入！"));
         EXPECT_EQ(d->pas1(0)->text(), QString());
         EXPECT_EQ(d->pas1(1)->text(), QStringLiteral("newpass88"));
     },
     [](Ctx& c) { EXPECT_EQ(c.form.sessionState(), SessionState::LoggedIn); }},
    {"SystemMenuExitWhenLockedForGood", true,
     [](Ctx& c) {
         Form2* d = openDialogWith(c, Qt::Key_F1);
         ASSERT_NE(d, nullptr);
         fillDialog(d, QStringLiteral("secret77"), QStringLiteral("newpass88"));
         // Enter in the third box applies the change as well.
         QTest::keyClick(d->pas1(2), Qt::Key_Return);
         ASSERT_TRUE(c.form.isLockedForGood());
         // Object names repeat across menus. Once the form is locked, the right-click shows the
         // system menu, where YODKp_3 is exit and calls the ender.
         chooseFromMenu(c, "YODKp_3");
     },
     [](Ctx& c) { EXPECT_EQ(c.ender.ends, 1); }},
    {"FindBarKeysAndButtons", true,
     [](Ctx& c) {
         // Two more 记录 after 甲的记录 make three matches.
         typeInto(editorOf(c.form), QStringLiteral(" 记录 记录"));
         pressInWindow(&c.form, Qt::Key_F, Qt::ControlModifier);
         ASSERT_TRUE(c.form.findBar()->isVisible());
         typeInto(c.form.findBar()->findChild<QLineEdit*>(QStringLiteral("findText")),
                  QStringLiteral("记录"));
         EXPECT_EQ(c.form.findBar()->matchCount(), 3);
         const int first = c.form.findBar()->currentMatch();
         QTest::mouseClick(c.form.findBar()->findChild<QPushButton*>(QStringLiteral("findNext")),
                           Qt::LeftButton);
         // Next moves first to first % 3 + 1, so matches count from 1 and wrap: 3 goes to 1 and 1
         // goes to 2. Previous then brings it back to first.
         EXPECT_EQ(c.form.findBar()->currentMatch(), first % 3 + 1);
         QTest::mouseClick(
             c.form.findBar()->findChild<QPushButton*>(QStringLiteral("findPrevious")),
             Qt::LeftButton);
         EXPECT_EQ(c.form.findBar()->currentMatch(), first);
         QTest::mouseClick(c.form.findBar()->findChild<QPushButton*>(QStringLiteral("findClose")),
                           Qt::LeftButton);
     },
     [](Ctx& c) { EXPECT_FALSE(c.form.findBar()->isVisible()); }},
    {"SearchButtonAndEnterOnAResult", true,
     [](Ctx& c) {
         // Ctrl+Shift+F opens the note search window.
         pressInWindow(&c.form, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
         NoteSearchWindow* w = c.form.noteSearchWindow();
         ASSERT_TRUE(w->isVisible());
         typeInto(w->findChild<QLineEdit*>(QStringLiteral("searchText")), QStringLiteral("丙的"));
         QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("searchButton")),
                           Qt::LeftButton);
         auto* results = w->findChild<QTreeWidget*>(QStringLiteral("searchResults"));
         // One group holding one hit: only 丙's note contains 丙的.
         ASSERT_EQ(results->topLevelItemCount(), 1);
         ASSERT_EQ(results->topLevelItem(0)->childCount(), 1);
         results->setFocus();
         results->setCurrentItem(results->topLevelItem(0)->child(0));
         // Enter on the hit switches to its project and selects the matched text in the editor.
         QTest::keyClick(results, Qt::Key_Return);
     },
     [](Ctx& c) {
         EXPECT_EQ(c.form.currentProject(), QStringLiteral("丙"));
         EXPECT_EQ(editorOf(c.form)->textCursor().selectedText(), QStringLiteral("丙的"));
     }},
};

// The row's name in test listings, in place of its bytes.
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

// Form1Fixture supplies services, prompts, ender, files and storedNote, and each Row is the
// parameter.
class RealInput : public Form1Fixture, public ::testing::WithParamInterface<Row>
{
};

TEST_P(RealInput, ReachesItsHandler)
{
    const Row& row = GetParam();
    // The projects in the order 甲, 乙, 丙 that the rows' indexes and counts assume.
    writeBoundDataFile(QList<StoredProject>{{QStringLiteral("甲"), QStringLiteral("甲的记录")},
                                            {QStringLiteral("乙"), QStringLiteral("乙的记录")},
                                            {QStringLiteral("丙"), QStringLiteral("丙的记录")}});
    Form1 form(services());
    form.show();
    // Keys and shortcuts reach only the active window, so the test waits until the form is active.
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // Input waits up to 10 s for the form's start work to finish.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.startWorkDone(); }, 10000));
    if (row.loggedIn) {
        typeInto(passwordBoxOf(form), QStringLiteral("secret77"));
        QTest::keyClick(passwordBoxOf(form), Qt::Key_Return);
        ASSERT_EQ(form.sessionState(), SessionState::LoggedIn);
    }
    const QString dataFile = files.dataFile();
    // dataFile is a local that Ctx refers to, so it has to outlive act and check.
    Ctx c{
        form,
        [this](const QString& name, const QString& password) { return storedNote(name, password); },
        prompts, ender, dataFile};
    row.act(c);
    row.check(c);
    // Closes through the query-unload path, ignoring its result, except when the row left the form
    // locked for good.
    if (!form.isLockedForGood())
        (void)form.Form_QueryUnload(false);
}

// Each row's name becomes its test's name.
INSTANTIATE_TEST_SUITE_P(Handlers, RealInput, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& testCase) {
                             return std::string(testCase.param.name);
                         });

} // namespace
} // namespace talvenor::fakes
