// A closed window keeps the notes closed: after the idle lock, after the log-out from the
// editor's menu and after a password change, no control of any window (the editor, the
// undo and redo buttons and the history behind them, the project list, the title, the
// find bar, the search window, the password boxes) shows a word of a note.
#include "form1_test_util.h"
#include "support/form1_fixture.h"

#include "ui/main/find_bar.h"
#include "ui/main/note_search_window.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace talvenor::fakes {
namespace {

// Words that occur in the notes only: never in a name, a caption or a notice.
const QString kStoredCanary = QStringLiteral("金丝雀Kx7Q");
const QString kTypedCanary = QStringLiteral("typedCanary9W");

enum class Ending { IdleLock, LogOut, PasswordChange };

// Every text any visible or hidden widget of the application holds, with where it was.
QStringList textsShown()
{
    QStringList texts;
    for (QWidget* w : QApplication::allWidgets()) {
        const QString where = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') +
                              w->objectName() + QStringLiteral(": ");
        QStringList own{w->windowTitle(), w->toolTip(), w->accessibleName(), w->statusTip()};
        if (auto* e = qobject_cast<QLineEdit*>(w))
            own << e->text() << e->placeholderText() << e->displayText();
        if (auto* e = qobject_cast<QPlainTextEdit*>(w))
            own << e->toPlainText();
        if (auto* l = qobject_cast<QLabel*>(w))
            own << l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            own << b->text();
        if (auto* c = qobject_cast<QComboBox*>(w)) {
            own << c->currentText();
            for (int i = 0; i < c->count(); ++i)
                own << c->itemText(i);
        }
        if (auto* v = qobject_cast<QAbstractItemView*>(w); v && v->model()) {
            const QAbstractItemModel* m = v->model();
            std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
                for (int r = 0; r < m->rowCount(parent); ++r)
                    for (int col = 0; col < m->columnCount(parent); ++col) {
                        const QModelIndex i = m->index(r, col, parent);
                        own << i.data().toString() << i.data(Qt::ToolTipRole).toString();
                        walk(i);
                    }
            };
            walk({});
        }
        if (auto* menu = qobject_cast<QMenu*>(w))
            for (QAction* a : menu->actions())
                own << a->text();
        for (const QString& t : own)
            if (!t.isEmpty())
                texts << where + t;
    }
    return texts;
}

QStringList leaks()
{
    QStringList found;
    for (const QString& t : textsShown())
        if (t.contains(kStoredCanary) || t.contains(kTypedCanary))
            found << t.left(200);
    return found;
}

void PrintTo(Ending e, std::ostream* os)
{
    *os << (e == Ending::IdleLock ? "idle lock"
            : e == Ending::LogOut ? "log-out"
                                  : "password change");
}

class SecretsWalk : public Form1Fixture, public ::testing::WithParamInterface<Ending>
{
};

TEST_P(SecretsWalk, NoControlShowsANoteOnceTheWindowIsClosed)
{
    writeBoundDataFile(
        QList<StoredProject>{{QStringLiteral("甲"), QStringLiteral("第一行\r\n") + kStoredCanary +
                                                        QStringLiteral(" 甲的秘密")},
                             {QStringLiteral("乙"), QStringLiteral("乙也有 ") + kStoredCanary}});
    Form1 form(services());
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.startWorkDone(); }, 10000));

    QTest::keyClicks(passwordBoxOf(form), QStringLiteral("secret77"));
    QTest::keyClick(passwordBoxOf(form), Qt::Key_Return);
    ASSERT_EQ(form.sessionState(), SessionState::LoggedIn);
    QPlainTextEdit* editor = editorOf(form);
    QTest::keyClicks(editor, kTypedCanary);
    // The find bar and the search window hold matches of the note while it is open.
    QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
    typeText(form.findBar()->findChild<QLineEdit*>(QStringLiteral("findText")), kStoredCanary);
    QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    auto* searchBox = form.noteSearchWindow()->findChild<QLineEdit*>(QStringLiteral("searchText"));
    typeText(searchBox, QStringLiteral("秘密"));
    QTest::keyClick(searchBox, Qt::Key_Return);
    ASSERT_FALSE(leaks().isEmpty()) << "the walk does not see the open note";

    switch (GetParam()) {
    case Ending::IdleLock:
        idle.milliseconds = 60000;
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.isLoggedOut(); }, 5000));
        break;
    case Ending::LogOut:
        form.setPopupHandler([](QMenu* menu, const QPoint&) {
            menu->findChild<QAction*>(QStringLiteral("YODKp_6"))->trigger();
        });
        QTest::mouseClick(editor->viewport(), Qt::RightButton);
        ASSERT_TRUE(form.isLoggedOut());
        break;
    case Ending::PasswordChange: {
        editor->setFocus();
        pressInWindow(&form, Qt::Key_F1);
        Form2* dialog = form.passwordDialog();
        ASSERT_NE(dialog, nullptr);
        QTest::keyClicks(dialog->pas1(0), QStringLiteral("secret77"));
        QTest::keyClicks(dialog->pas1(1), QStringLiteral("newpass88"));
        QTest::keyClicks(dialog->pas1(2), QStringLiteral("newpass88"));
        QTest::keyClick(dialog->pas1(2), Qt::Key_Return);
        ASSERT_TRUE(form.isLockedForGood());
        break;
    }
    }
    EXPECT_EQ(leaks(), QStringList());
    if (GetParam() != Ending::PasswordChange) {
        // The login's keys are forgotten with it: the next login derives them again.
        EXPECT_EQ(form.recordPassphraseCopy(), QString());
        EXPECT_EQ(form.codec().txtPassword, QString());
        EXPECT_EQ(form.codec().PS_mima, QString());
        EXPECT_EQ(passwordBoxOf(form)->text(), QString());
    }

    // The buttons walk the history back and forth; neither they nor the history itself
    // gives a note back.
    for (const char* button : {"Command2", "Command3", "Command2", "Command2", "Command3"}) {
        QTest::mouseClick(buttonOf(form, button), Qt::LeftButton);
        EXPECT_EQ(leaks(), QStringList()) << "after " << button;
    }
    for (Form1::UndoStep step :
         {Form1::UndoStep::Undo, Form1::UndoStep::Redo, Form1::UndoStep::Undo}) {
        const QString text = form.ReadP(step).value_or(QString());
        EXPECT_FALSE(text.contains(kStoredCanary) || text.contains(kTypedCanary))
            << "ReadP(" << static_cast<int>(step) << ") gives the note back";
    }
    EXPECT_FALSE(form.codec().PS_mima.contains(kStoredCanary) ||
                 form.codec().PS_mima.contains(kTypedCanary));
    // Keys typed into the editor now, the menu and Ctrl+F bring nothing back either.
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(leaks(), QStringList());

    // The notes are still there for the one who knows the password.
    if (GetParam() != Ending::PasswordChange) {
        QTest::mouseClick(passwordBoxOf(form), Qt::LeftButton);
        QTest::keyClicks(passwordBoxOf(form), QStringLiteral("secret77"));
        QTest::keyClick(passwordBoxOf(form), Qt::Key_Return);
        EXPECT_TRUE(form.editorText().contains(kStoredCanary));
        EXPECT_TRUE(form.editorText().contains(kTypedCanary));
    } else {
        EXPECT_TRUE(
            storedNote(QStringLiteral("甲"), QStringLiteral("newpass88"))->contains(kTypedCanary));
    }
    (void)form.Form_QueryUnload(false);
}

INSTANTIATE_TEST_SUITE_P(Endings, SecretsWalk,
                         ::testing::Values(Ending::IdleLock, Ending::LogOut,
                                           Ending::PasswordChange),
                         [](const ::testing::TestParamInfo<Ending>& testCase) {
                             switch (testCase.param) {
                             case Ending::IdleLock:
                                 return std::string("IdleLock");
                             case Ending::LogOut:
                                 return std::string("LogOut");
                             case Ending::PasswordChange:
                                 return std::string("PasswordChange");
                             }
                             return std::string();
                         });

} // namespace
} // namespace talvenor::fakes
