// The windows at the scale factor of QT_SCALE_FACTOR on a real X server: the main window
// logged in with its find bar open, the search window with results, and the password
// dialog for the first password and for a change. Every visible
// control lies inside its window and every caption fits its control by the control's own
// font metrics; a screenshot of each window goes to the folder named on the command line.
#include "support/form1_fixture.h"
#include "ui/main/find_bar.h"
#include "ui/main/form1.h"
#include "ui/main/note_search_window.h"
#include "ui/password/form2.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace talvenor {
namespace {

QString g_screens;

// What does not fit in window, one line per fault.
QStringList layoutFaults(QWidget* window)
{
    QStringList faults;
    const QRect inside = window->rect();
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->isWindow() ||
            w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        const QString name = w->objectName().isEmpty()
                                 ? QString::fromLatin1(w->metaObject()->className())
                                 : w->objectName();
        const QRect at(w->mapTo(window, QPoint(0, 0)), w->size());
        if (!inside.contains(at))
            faults << QStringLiteral("%1 at %2,%3 %4x%5 leaves the window")
                          .arg(name)
                          .arg(at.x())
                          .arg(at.y())
                          .arg(at.width())
                          .arg(at.height());
        const QFontMetrics fm = w->fontMetrics();
        QString text;
        int room = 0;
        int height = 0;
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
            text = label->text();
            room = label->contentsRect().width();
            height = label->contentsRect().height();
        } else if (auto* button = qobject_cast<QAbstractButton*>(w);
                   button && !button->text().isEmpty()) {
            text = button->text();
            room = button->width() - 4; // the frame's two pixels on either side
            height = button->height();
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            // A text box scrolls its text: only its height must hold a line.
            height = edit->height();
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            text = combo->currentText();
            height = combo->height();
        } else {
            continue;
        }
        if (room > 0 && fm.horizontalAdvance(text) > room)
            faults << QStringLiteral("%1: “%2” needs %3 of %4 pixels")
                          .arg(name, text)
                          .arg(fm.horizontalAdvance(text))
                          .arg(room);
        if (height > 0 && fm.height() > height)
            faults << QStringLiteral("%1: its text is %2 pixels high in %3")
                          .arg(name)
                          .arg(fm.height())
                          .arg(height);
    }
    return faults;
}

void saveScreenshot(QWidget* window, const QString& name)
{
    QDir().mkpath(g_screens);
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
    const QString path = QDir(g_screens).filePath(QStringLiteral("%1_x%2.png").arg(name, scale));
    EXPECT_TRUE(window->grab().save(path)) << path.toStdString();
}

class HiDpi : public fakes::Form1Fixture
{
};

TEST_F(HiDpi, MainWindowAndSearchFitAtThisScale)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under xvfb-run";
    writeBoundDataFile(QList<fakes::StoredProject>{
        {QStringLiteral("工作笔记"),
         QStringLiteral("会议记录：周三下午讨论 Release 计划\r\n服务器备份已完成")},
        {QStringLiteral("读书"),
         QStringLiteral("《三体》读书笔记\r\n第二部 黑暗森林：会议记录的写法")}});
    Form1 form(services());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.placeButtonsAndClock(); // the clock line's text, as the first tick writes it
    EXPECT_EQ(layoutFaults(&form), QStringList()) << "logged out";
    saveScreenshot(&form, QStringLiteral("form1_locked"));

    form.findChild<QLineEdit*>(QStringLiteral("Pss_0"))->setText(QStringLiteral("secret77"));
    form.Command1_Click();
    ASSERT_TRUE(form.isLoginValid());
    form.openFindBar();
    form.findBar()
        ->findChild<QLineEdit*>(QStringLiteral("findText"))
        ->setText(QStringLiteral("会议记录"));
    QTest::qWait(50);
    EXPECT_EQ(layoutFaults(&form), QStringList()) << "logged in, find bar open";
    saveScreenshot(&form, QStringLiteral("form1_find_bar"));

    form.openNoteSearch();
    NoteSearchWindow* search = form.noteSearchWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(search));
    search->findChild<QLineEdit*>(QStringLiteral("searchText"))
        ->setText(QStringLiteral("会议记录"));
    search->runSearch();
    EXPECT_EQ(search->hitCount(), 2);
    QTest::qWait(50);
    EXPECT_EQ(layoutFaults(search), QStringList()) << "search window";
    saveScreenshot(search, QStringLiteral("note_search"));
    search->clearAndHide();

    form.Form_KeyDown(Form1::kKeyF1); // the password change
    Form2* dialog = form.passwordDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_EQ(layoutFaults(dialog), QStringList()) << "password change";
    saveScreenshot(dialog, QStringLiteral("password_change"));
}

TEST_F(HiDpi, FirstPasswordDialogFitsAtThisScale)
{
    provisionFromTemplate();
    Form1 form(services());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.findChild<QLineEdit*>(QStringLiteral("Pss_0"))->setText(QStringLiteral("tq805317"));
    form.Command1_Click();
    Form2* dialog = form.passwordDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_EQ(layoutFaults(dialog), QStringList()) << "first password";
    saveScreenshot(dialog, QStringLiteral("password_first"));
}

} // namespace
} // namespace talvenor

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    talvenor::g_screens = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    return RUN_ALL_TESTS();
}
