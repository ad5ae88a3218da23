// The real desktop services offscreen: the message and input boxes answered by a scripted
// click, the About box's texts, the settings store's round trip, and idle time from the
// program's own input, including the tick counter's wrap-around.
#include "platform/desktop_services.h"
#include "support/tick_cases.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace talvenor {
namespace {

// Runs act on the modal box once it is open (the box's exec() is still running).
void whenModalOpens(std::function<void(QWidget*)> act)
{
    // A zero-delay timer fires at the next event loop pass. That pass is the modal box's own exec
    // loop, because the caller queues this first and then opens the box.
    QTimer::singleShot(0, [act] {
        QWidget* box = QApplication::activeModalWidget();
        // An assertion here returns from this lambda only, not from the test.
        ASSERT_NE(box, nullptr);
        act(box);
    });
}

// Searches every descendant button and returns the first whose text matches exactly, or nullptr.
QAbstractButton* buttonNamed(QWidget* box, const QString& text)
{
    for (QAbstractButton* b : box->findChildren<QAbstractButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

TEST(DialogPrompts, YesNoBoxAnswersByItsChineseButtons)
{
    struct Case
    {
        const char* click;
        bool answer;
    };
    for (const Case c : {Case{"是", true}, Case{"否", false}}) {
        DialogPrompts prompts;
        whenModalOpens([c](QWidget* box) {
            EXPECT_EQ(box->windowTitle(), QStringLiteral("标题"));
            // Checked in every case, so both runs confirm the box offers the Chinese Yes button.
            EXPECT_NE(buttonNamed(box, QStringLiteral("是")), nullptr);
            // The case texts are UTF-8 literals, hence fromUtf8.
            QAbstractButton* button = buttonNamed(box, QString::fromUtf8(c.click));
            ASSERT_NE(button, nullptr);
            button->click();
        });
        // The timer queued just above fires inside this call's box, clicks the button, and the
        // returned answer must match the button clicked.
        EXPECT_EQ(prompts.askYesNo(nullptr, QStringLiteral("标题"), QStringLiteral("问题？")),
                  c.answer)
            << c.click;
    }
    // Closing the box with Escape is a No.
    DialogPrompts prompts;
    // reject() is what a QDialog runs on Escape.
    whenModalOpens([](QWidget* box) { static_cast<QDialog*>(box)->reject(); });
    EXPECT_FALSE(prompts.askYesNo(nullptr, QStringLiteral("标题"), QStringLiteral("问题？")));
}

TEST(DialogPrompts, InputBoxGivesTheTextOrEmptyForCancel)
{
    struct Case
    {
        const char* click;
        const char* typed;
        const char* result;
    };
    // Cancel gives an empty string even with text typed, and OK with nothing typed gives the same
    // empty string.
    const Case cases[] = {{"确定", "新项目", "新项目"}, {"取消", "新项目", ""}, {"确定", "", ""}};
    for (const Case& c : cases) {
        DialogPrompts prompts;
        whenModalOpens([c](QWidget* box) {
            auto* dialog = qobject_cast<QInputDialog*>(box);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->labelText(), QStringLiteral("名称："));
            // The box starts with the fourth argument as its text; the first argument is its
            // label.
            EXPECT_EQ(dialog->textValue(), QStringLiteral("默认"));
            dialog->setTextValue(QString::fromUtf8(c.typed));
            QAbstractButton* button = buttonNamed(box, QString::fromUtf8(c.click));
            ASSERT_NE(button, nullptr);
            button->click();
        });
        EXPECT_EQ(prompts.askText(nullptr, QStringLiteral("名称："), QStringLiteral("新增"),
                                  QStringLiteral("默认")),
                  QString::fromUtf8(c.result))
            << c.click << " " << c.typed;
    }
}

TEST(DialogPrompts, TheLockCancelsThePasswordBoxTheFileDialogsAndTheRiskyQuestion)
{
    // Each is answered (a password typed, a file chosen, Yes as the focused button) and the
    // lock's cancelAll comes before the answer is taken: the prompt gives nothing.
    QTemporaryDir dir;
    // An empty file is created so the one path names an existing file for both the save and the
    // open dialogs.
    const QString chosen = dir.filePath(QStringLiteral("out.zip"));
    QFile file(chosen);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    struct Case
    {
        const char* name;
        std::function<bool(DialogPrompts&)> ask; // true when the prompt gave an answer
    };
    const Case cases[] = {
        {"password",
         [](DialogPrompts& p) {
             return !p.askPassword(nullptr, QStringLiteral("密码："), QStringLiteral("t"))
                         .isEmpty();
         }},
        {"save file",
         [&](DialogPrompts& p) {
             return !p.askSaveFile(nullptr, QStringLiteral("t"), chosen,
                                   QStringLiteral("z (*.zip)"))
                         .isEmpty();
         }},
        {"open files",
         [](DialogPrompts& p) {
             return !p.askOpenFiles(nullptr, QStringLiteral("t"), QStringLiteral("z (*.zip)"))
                         .isEmpty();
         }},
        {"new folder",
         [&](DialogPrompts& p) {
             return !p.askNewFolder(nullptr, QStringLiteral("t"), dir.filePath(QStringLiteral("f")))
                         .isEmpty();
         }},
        {"yes or no",
         [](DialogPrompts& p) {
             return p.askYesNoDefaultNo(nullptr, QStringLiteral("t"), QStringLiteral("？"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogPrompts prompts;
        // prompts is captured by reference so cancelAll reaches the very object whose prompt is
        // open. The box's type picks which answer to prepare.
        whenModalOpens([&prompts, &chosen](QWidget* box) {
            if (auto* files = qobject_cast<QFileDialog*>(box)) {
                // Qt's own dialog, never the desktop's: only that one can be closed here.
                EXPECT_TRUE(files->testOption(QFileDialog::DontUseNativeDialog));
                files->selectFile(chosen);
            } else if (auto* input = qobject_cast<QInputDialog*>(box)) {
                EXPECT_EQ(input->textEchoMode(), QLineEdit::Password);
                input->setTextValue(QStringLiteral("secret-1"));
            } else if (QAbstractButton* yes = buttonNamed(box, QStringLiteral("是"))) {
                // Yes is only focused, not clicked. If cancelAll did nothing, Yes would be the
                // answer.
                yes->setFocus();
            }
            prompts.cancelAll();
        });
        // false means an empty result, or No for the question.
        EXPECT_FALSE(c.ask(prompts));
    }
    // The risky question's default is No: Enter answers it.
    DialogPrompts prompts;
    // Return triggers the box's default button.
    whenModalOpens([](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); });
    EXPECT_FALSE(prompts.askYesNoDefaultNo(nullptr, QStringLiteral("t"), QStringLiteral("？")));
}

TEST(DialogPrompts, AboutBoxShowsBothTextsAndTheIcon)
{
    QPixmap pixmap(32, 32);
    // The pixmap is filled so the icon is not null, which lets the label's pixmap be checked.
    pixmap.fill(Qt::darkGreen);
    const QIcon icon(pixmap);
    DialogPrompts prompts;
    whenModalOpens([](QWidget* box) {
        EXPECT_EQ(box->objectName(), QStringLiteral("AboutDialog"));
        EXPECT_TRUE(box->windowTitle().contains(QStringLiteral("记事")));
        auto text = [box](const char* name) {
            QLabel* label = box->findChild<QLabel*>(QString::fromLatin1(name));
            // A missing label gives "<missing>" rather than a crash, and the assertion failure
            // shows which one.
            return label ? label->text() : QStringLiteral("<missing>");
        };
        EXPECT_EQ(text("aboutApplication"), QStringLiteral("记事"));
        EXPECT_EQ(text("aboutOther"), QStringLiteral("记事 其他"));
        // Only checked to be non-empty, since its text depends on the machine.
        EXPECT_FALSE(text("aboutSystem").isEmpty());
        QLabel* iconLabel = box->findChild<QLabel*>(QStringLiteral("aboutIcon"));
        ASSERT_NE(iconLabel, nullptr);
        EXPECT_FALSE(iconLabel->pixmap().isNull());
        QAbstractButton* ok = buttonNamed(box, QStringLiteral("确定"));
        ASSERT_NE(ok, nullptr);
        // Clicking OK closes the box so showAbout returns.
        ok->click();
    });
    prompts.showAbout(nullptr, QStringLiteral("记事"), QStringLiteral("记事 其他"), icon);
}

TEST(QSettingsStore, KeepsOneValuePerApplicationSectionAndKey)
{
    QStandardPaths::setTestModeEnabled(true); // a private config folder, not the user's
    const QString app = QStringLiteral("talvenor_settings_test");
    // Organisation app with an empty application name opens the same file the store uses.
    // Leftovers are cleared and the file removed, so the first write must create it.
    QSettings(app, QString()).clear();
    QFile::remove(QSettings(app, QString()).fileName()); // made afresh by the store
    QSettingsStore store;
    // A key never written gives back the default passed in.
    EXPECT_EQ(
        store.value(app, QStringLiteral("Section"), QStringLiteral("Key"), QStringLiteral("0")),
        QStringLiteral("0"));
    store.setValue(app, QStringLiteral("Section"), QStringLiteral("Key"), QStringLiteral("4711"));
    EXPECT_EQ(
        store.value(app, QStringLiteral("Section"), QStringLiteral("Key"), QStringLiteral("0")),
        QStringLiteral("4711"));
    EXPECT_EQ(QSettings(app, QString()).value(QStringLiteral("Section/Key")).toString(),
              QStringLiteral("4711")); // written through at once
    // Same key in another section: no value, so the default.
    EXPECT_EQ(store.value(app, QStringLiteral("Other"), QStringLiteral("Key"), QStringLiteral("0")),
              QStringLiteral("0"));
    // The settings file is private, whether the store made it or found it readable by all.
    const QString file = QSettings(app, QString()).fileName();
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    EXPECT_TRUE(QFile::permissions(file) & QFile::ReadOwner);
    EXPECT_FALSE(QFile::permissions(file) & others);
    // The file is made readable by group and others; the next write must take those bits away
    // again.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                    QFile::ReadOther);
    store.setValue(app, QStringLiteral("Section"), QStringLiteral("Key"), QStringLiteral("4712"));
    EXPECT_FALSE(QFile::permissions(file) & others);
    // Cleanup, then test mode off so later tests see the usual paths.
    QSettings(app, QString()).clear();
    QFile::remove(file);
    QStandardPaths::setTestModeEnabled(false);
}

TEST(IdleTime, TickDifferenceHoldsAcrossTheWrap)
{
    // Each case from the shared table gives now, last and the expected difference, including cases
    // where the counter has wrapped.
    for (const reference::TickCase& c : reference::kTickCases)
        EXPECT_EQ(elapsedTicks(c.now, c.last), c.idle) << c.now << " " << c.last;
}

TEST(IdleTime, OwnInputRestartsTheCount)
{
    OwnInputIdleSource idle;
    // With no input for 100 ms, the idle time must be at least that.
    QThread::msleep(100);
    const std::optional<uint32_t> before = idle.idleMilliseconds();
    ASSERT_TRUE(before.has_value());
    EXPECT_GE(*before, 100u);
    QWidget target;
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // A key press sent to a plain, never-shown widget counts as the program's own input.
    QApplication::sendEvent(&target, &key);
    EXPECT_LT(*idle.idleMilliseconds(), *before);
}

} // namespace
} // namespace talvenor
