// The password dialog against a fake main window: its modes, layout and tab order, the
// password rules with their messages, Enter in the boxes, the ways it is left, and a real
// password change on a data file, done or refused as a whole.
#include "support/form1_fixture.h"

#include "crypto/record_codec.h"
#include "store/statements.h"
#include "ui/password/form2.h"
#include "ui/password/password_rules.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace talvenor::fakes {
namespace {

// The main window as the dialog sees it, recording what it was asked.
class FakeHost final : public PasswordDialogHost
{
public:
    // The dialog checks the current-password box against this value; the re-keying tests set it to
    // PasswordCheck of the password they start from.
    QString check = PasswordCheck(QStringLiteral("secret77"));
    // Handed out by takeRecordPassphrase; the re-keying tests set it to the start password's
    // passphrase.
    QString passphrase = RecordPassphrase(QStringLiteral("secret77"));
    // Returned by beginPasswordChange. With false the dialog stops after "begin", stays open and
    // reports that the password was not changed.
    bool acceptBegin = true;
    // Each host call in order, as one word. Tests clear it and then compare the whole list, so an
    // extra or reordered call fails them.
    QStringList calls;
    // Filled by beginPasswordChange and finishPasswordChange with the last values the dialog
    // passed.
    QString newPassphrase, notice, message, passphraseInUse;
    // Project names in the order the dialog reports converting them; the re-keying test expects
    // the stored order 甲, 乙, 丙.
    QStringList converted;

    QString storedPasswordCheck() const override { return check; }
    // The tests see exactly one "take" for each dialog built, before any other call, even when the
    // dialog is only constructed.
    QString takeRecordPassphrase() override
    {
        calls << QStringLiteral("take");
        return passphrase;
    }
    // p is the new record passphrase, which tests compare with RecordPassphrase of the new
    // password. n is the notice text, which differs between Change and Migration.
    bool beginPasswordChange(const QString& p, const QString& n) override
    {
        calls << QStringLiteral("begin");
        newPassphrase = p;
        notice = n;
        return acceptBegin;
    }
    void showProjectBeingConverted(const QString& name) override { converted << name; }
    // After a failed change, p is still the old passphrase, so the main window goes on reading
    // notes with it.
    void finishPasswordChange(const QString& m, const QString& p) override
    {
        calls << QStringLiteral("finish");
        message = m;
        passphraseInUse = p;
    }
    // Recorded when a Change or Migration dialog is left or finishes; the first-password dialog
    // calls leaveForInitialExit instead.
    void passwordDialogClosed() override { calls << QStringLiteral("closed"); }
    void leaveForInitialExit() override { calls << QStringLiteral("leave"); }
};

// Converts twips to pixels at 15 twips per pixel, rounding to the nearest. For example, 6945 gives
// 463 and 2200 gives 146.67, rounded to 147.
int px(int twips)
{
    return qRound(twips / 15.0);
}

class Form2Test : public Form1Fixture
{
protected:
    // Gives the dialog the fixture's files, machine and ender, plus the template bytes that
    // provisionFromTemplate also uses.
    Form2Services dialogServices()
    {
        return Form2Services{files, &machine, &ender, templateDatabaseBytes()};
    }
    // A dialog in the given mode as the key commands open it; the first-password dialog as
    // it is built, with its default hint.
    std::unique_ptr<Form2> openDialog(Form2::Mode mode)
    {
        auto dialog = std::make_unique<Form2>(host, dialogServices());
        // The Initial mode is what the constructor builds. The other modes must go through open(),
        // which sets their caption, buttons and hint.
        if (mode != Form2::Mode::Initial)
            dialog->open(mode);
        return dialog;
    }
    // Sets the three boxes directly, with no key events, so no Enter handling runs while filling.
    static void fill(Form2& dialog, const QString& current, const QString& fresh,
                     const QString& again)
    {
        dialog.pas1(0)->setText(current);
        dialog.pas1(1)->setText(fresh);
        dialog.pas1(2)->setText(again);
    }

    // One host for every dialog in a test, so its lists pile up unless a test clears them.
    FakeHost host;
};

// Signs, surrounding blanks, a decimal point, exponents and &H or &O prefixes count as numeric.
// Full-width digits, a 0x prefix, a sign before &H, an 8 in octal and inner blanks do not.
TEST(PasswordRules, NumericTextAsTheDialogReadsIt)
{
    const std::pair<const char*, bool> cases[] = {
        {"1234567", true},
        {" 1234567 ", true},
        {"-1234567", true},
        {"+12", true},
        {"1234.567", true},
        {"1.", true},
        {".5", true},
        {"1.5E+10", true},
        {"2e5", true},
        {"1E-5", true},
        {"&H1A2B3C", true},
        {"&hff", true},
        {"&O1234567", true},
        {"&o17", true},
        {"", false},
        {"   ", false},
        {"+", false},
        {".", false},
        {"1.2.3", false},
        {"1e", false},
        {"1e+", false},
        {"e5", false},
        {"12 3", false},
        {"&H", false},
        {"&O8", false},
        {"&HXYZ", false},
        {"-&H10", false},
        {"0x1F", false},
        {"１２３４５６７", false},
        {"1234567a", false},
        {"&", false},
        {"1e5.0", false},
    };
    for (const auto& [text, numeric] : cases)
        EXPECT_EQ(isNumericText(QString::fromUtf8(text)), numeric) << text;
    // Length counts characters, not bytes: seven Chinese characters count as 7.
    EXPECT_EQ(passwordLength(QStringLiteral("密码密码密码密")), 7);
    EXPECT_EQ(unusableCharacterMessage(QStringLiteral("😀")),
              QStringLiteral("新密码中的字符“😀”无法使用，请换用其他字符！"));
    // A lone high surrogate cannot be shown, so the message names its code point instead of the
    // character.
    EXPECT_EQ(unusableCharacterMessage(QString(QChar(0xD83D))),
              QStringLiteral("新密码中的字符“U+D83D”无法使用，请换用其他字符！"));
    // "abcdef" plus one emoji is eight UTF-16 units but counts 7, because a surrogate pair counts
    // as one character.
    EXPECT_EQ(passwordLength(QString::fromUtf8("abcdef\xF0\x9F\x98\x80")), 7)
        << "one emoji counts one";
}

TEST_F(Form2Test, RulesRunInOrderWithTheirMessages)
{
    writeBoundDataFile(QList<StoredProject>{{QStringLiteral("甲"), QStringLiteral("一")}});
    // Accepted cases stop at "begin", so the data file keeps the old password check; the last
    // assertion relies on this.
    host.acceptBegin = false; // an accepted password goes no further than the main window
    // The box expected to hold focus after the click; Accepted means the rules passed and the host
    // was asked to begin.
    enum Focus { Box0, Box1, Accepted, None };
    struct Case
    {
        const char* current;
        const char* fresh;
        const char* again;
        QString message; // empty: no message
        Focus focus;
    };
    // The order of the cases fixes the rule order. Differing repetitions are reported before
    // numeric text or an unusable character ("😀" vs "🙂"). Numeric is reported before short
    // ("123"). An unusable character is reported before short ("Āb"). An empty current password
    // shows no message at all.
    const Case cases[] = {
        {"", "abcdefg", "abcdefg", QString(), Box0},
        {"wrong", "abcdefg", "abcdefg", kWrongCurrentPasswordMessage, Box0},
        {"secret77", "abc", "abd", kRepetitionDiffersMessage, Box1},
        {"secret77", "1234567", "1234568", kRepetitionDiffersMessage, Box1},
        {"secret77", "1234567", "1234567", kNumericPasswordMessage, Box1},
        {"secret77", " 1234567", " 1234567", kNumericPasswordMessage, Box1},
        {"secret77", "-1234567", "-1234567", kNumericPasswordMessage, Box1},
        {"secret77", "1234.567", "1234.567", kNumericPasswordMessage, Box1},
        {"secret77", "&H1A2B3C4", "&H1A2B3C4", kNumericPasswordMessage, Box1},
        {"secret77", "123", "123", kNumericPasswordMessage, Box1},
        {"secret77", "", "", kShortPasswordMessage, Box1},
        {"secret77", "abc123", "abc123", kShortPasswordMessage, Box1},
        // The password chains see a character outside code page 936 as '?'.
        {"secret77", "密码😀abcdefg", "密码😀abcdefg", unusableCharacterMessage(QStringLiteral("😀")),
         Box1},
        {"secret77", "abc𠀀defgh", "abc𠀀defgh", unusableCharacterMessage(QStringLiteral("𠀀")),
         Box1},
        {"secret77", "Āb", "Āb", unusableCharacterMessage(QStringLiteral("Ā")),
         Box1}, // before the length
        {"secret77", "😀abcdefg", "🙂abcdefg", kRepetitionDiffersMessage, Box1},
        {"secret77", "café€×中文", "café€×中文", QString(), Accepted},
        {"secret77", "abcdefg", "abcdefg", QString(), Accepted},
        {"secret77", "1234567a", "1234567a", QString(), Accepted},
        {"secret77", "密码密码密码密", "密码密码密码密", QString(), Accepted},
        {"secret77", "secret77", "secret77", QString(), Accepted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.current) + " / " + c.fresh + " / " + c.again);
        // Cleared before the dialog is built, so an Accepted case sees this dialog's "take"
        // followed by "begin".
        host.calls.clear();
        auto dialog = openDialog(Form2::Mode::Change);
        dialog->show();
        dialog->activateWindow();
        // The hint is captured before the click, so the no-message case can check that the label
        // kept it.
        const QString hint = dialog->Label1()->text();
        fill(*dialog, QString::fromUtf8(c.current), QString::fromUtf8(c.fresh),
             QString::fromUtf8(c.again));
        // Index 1 is the action button and index 0 is the back button, as the layout test shows.
        dialog->Command1_Click(1);
        QLineEdit* focusBox = c.focus == Box0   ? dialog->pas1(0)
                              : c.focus == Box1 ? dialog->pas1(1)
                                                : nullptr;
        if (!c.message.isEmpty()) {
            EXPECT_EQ(dialog->Label1()->text(), c.message);
            // A message moves the label to x = 147 pixels; the plain hint sits at x = 82 (1230
            // twips).
            EXPECT_EQ(dialog->Label1()->x(), px(2200));
        } else if (c.focus != Accepted) {
            EXPECT_EQ(dialog->Label1()->text(), hint);
            EXPECT_EQ(dialog->Label1()->x(), px(1230));
        }
        if (focusBox) {
            EXPECT_EQ(dialog->focusWidget(), focusBox);
        }
        // A wrong current password empties only its own box; the new passwords stay typed.
        if (c.focus == Box0 && !c.message.isEmpty()) {
            EXPECT_EQ(dialog->pas1(0)->text(), QString());
            EXPECT_EQ(dialog->pas1(1)->text(), QString::fromUtf8(c.fresh))
                << "the new password stays";
        }
        // Any rule on the new password empties both new boxes and keeps the current one.
        if (c.focus == Box1) {
            EXPECT_EQ(dialog->pas1(0)->text(), QStringLiteral("secret77"));
            EXPECT_EQ(dialog->pas1(1)->text(), QString());
            EXPECT_EQ(dialog->pas1(2)->text(), QString());
        }
        if (c.focus == Accepted) {
            EXPECT_EQ(host.calls, QStringList({QStringLiteral("take"), QStringLiteral("begin")}));
            EXPECT_EQ(host.newPassphrase, RecordPassphrase(QString::fromUtf8(c.fresh)));
            // The main window could not store its pending edit: nothing else happened.
            EXPECT_TRUE(dialog->isVisible());
            // The dialog stays open and its label reports the refused begin with "密码未修改".
            EXPECT_TRUE(dialog->Label1()->text().contains(QStringLiteral("密码未修改")));
        } else {
            EXPECT_FALSE(host.calls.contains(QStringLiteral("begin")));
        }
    }
    // Field 2 of the stored configuration is still the check for secret77, because no case got
    // past "begin".
    EXPECT_EQ(storedConfigField(files.dataFile(), 2), PasswordCheck(QStringLiteral("secret77")));
}

TEST_F(Form2Test, LayoutTabOrderAndWindowBehaviour)
{
    writeBoundDataFile(QList<StoredProject>{});
    auto dialog = openDialog(Form2::Mode::Initial);
    EXPECT_EQ(dialog->windowTitle(), Form2::kInitialCaption);
    EXPECT_EQ(dialog->Command1(1)->text(), QStringLiteral("设  置"));
    EXPECT_EQ(dialog->Command1(0)->text(), QStringLiteral("退  出"));
    EXPECT_EQ(dialog->Label1()->text(),
              QStringLiteral("初始密码不少于7位数;且不能为简单数字，祝工作顺利!"));
    // Every size and position is given in twips and converted with px, so 6945 × 3165 twips means
    // 463 × 211 pixels.
    EXPECT_EQ(dialog->size(), QSize(px(6945), px(3165)));
    EXPECT_EQ(dialog->pas1(0)->geometry(), QRect(px(1500), px(290), px(4935), px(320)));
    EXPECT_EQ(dialog->pas1(2)->geometry(), QRect(px(1500), px(1320), px(4935), px(320)));
    EXPECT_EQ(dialog->Command1(1)->geometry(), QRect(px(5080), px(2520), px(1575), px(375)));
    EXPECT_EQ(dialog->Command1(0)->geometry(), QRect(px(240), px(2520), px(1575), px(375)));
    EXPECT_EQ(dialog->Label1()->pos(), QPoint(px(1230), px(240)));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(dialog->pas1(i)->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(dialog->pas1(i)->isEnabled());
        EXPECT_TRUE(dialog->pas1(i)->text().isEmpty());
    }
    // Tab order: the three boxes, the action button, the back button.
    QWidget* expected[] = {dialog->pas1(1), dialog->pas1(2), dialog->Command1(1),
                           dialog->Command1(0)};
    // Walks the focus chain from box 0 and skips widgets that take no focus, such as labels. The
    // do-while always moves at least one step.
    QWidget* w = dialog->pas1(0);
    for (QWidget* next : expected) {
        do
            w = w->nextInFocusChain();
        while (w->focusPolicy() == Qt::NoFocus);
        EXPECT_EQ(w, next) << w->objectName().toStdString();
    }

    // Above every window by the window system's rule, without a maximise button; a
    // minimised dialog comes straight back.
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMaximizeButtonHint);
    dialog->show();
    // The dialog undoes the minimise itself; right after the call it is neither minimised nor
    // hidden.
    dialog->setWindowState(Qt::WindowMinimized);
    EXPECT_FALSE(dialog->windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->DialogConnection().isOpen());
    // Building and showing the dialog asks the host only for the passphrase.
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("take")});
}

TEST_F(Form2Test, OpenGivesEachModeItsTextsAndTheChangeModesTheFocus)
{
    // One dialog opened in each mode in turn, as a login and then F1 and F2 would: the dialog
    // itself sets what its mode shows, and a box typed into before is empty again.
    writeBoundDataFile(QList<StoredProject>{});
    struct Case
    {
        Form2::Mode mode;
        QString caption, back, action, hint;
        bool focused;
    };
    const Case cases[] = {
        {Form2::Mode::Initial, QStringLiteral("配置初始密码！"), QStringLiteral("退  出"),
         QStringLiteral("设  置"),
         QStringLiteral("原始密码：【tq805317】 新密码不少于7位且不能为纯数字!"), false},
        {Form2::Mode::Change, QStringLiteral("用户修改密码！"), QStringLiteral("返  回"),
         QStringLiteral("修  改"),
         QStringLiteral("请输入原密码！新密码不少于7位数、且不能为简单数字!"), true},
        {Form2::Mode::Migration, QStringLiteral("用户数据迁移！"), QStringLiteral("返  回"),
         QStringLiteral("开始迁移"),
         QStringLiteral("请先设置新一个密码！原始密码确定无误后开始数据迁移!"), true},
    };
    // One dialog is opened in every mode in turn, so each open must reset what the previous mode
    // left.
    Form2 dialog(host, dialogServices());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        // Text left in box 0 from before must be cleared by open().
        dialog.pas1(0)->setText(QStringLiteral("typed before"));
        dialog.open(c.mode);
        EXPECT_EQ(dialog.mode(), c.mode);
        EXPECT_EQ(dialog.windowTitle(), c.caption);
        EXPECT_EQ(dialog.Command1(0)->text(), c.back);
        EXPECT_EQ(dialog.Command1(1)->text(), c.action);
        EXPECT_EQ(dialog.Label1()->text(), c.hint);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.pas1(0)->text().isEmpty());
        // Focus is checked only for Change and Migration; the Initial case is not checked.
        if (c.focused) {
            EXPECT_EQ(dialog.focusWidget(), dialog.pas1(0));
        }
    }
    EXPECT_TRUE(dialog.DialogConnection().isOpen()) << "opening again keeps the connection";
}

TEST_F(Form2Test, EnterInAnyBoxRunsTheActionAndReachesTheBox)
{
    writeBoundDataFile(QList<StoredProject>{});
    // Each Enter stops at "begin" and leaves the dialog open, so the same dialog serves all three
    // boxes.
    host.acceptBegin = false;
    auto dialog = openDialog(Form2::Mode::Change);
    dialog->show();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        fill(*dialog, QStringLiteral("secret77"), QStringLiteral("abcdefg"),
             QStringLiteral("abcdefg"));
        // Counts returnPressed on the box itself: the dialog runs the action and the key still
        // reaches the box.
        QSignalSpy reached(dialog->pas1(i), &QLineEdit::returnPressed);
        host.calls.clear();
        // Box 2 gets the keypad Enter and the others Return; either key runs the action.
        QTest::keyClick(dialog->pas1(i), i == 2 ? Qt::Key_Enter : Qt::Key_Return);
        EXPECT_EQ(host.calls, QStringList{QStringLiteral("begin")});
        EXPECT_EQ(reached.count(), 1);
    }
    // Other keys are left to the box alone.
    host.calls.clear();
    // Other keys trigger nothing, and "x" lands after the "secret77" left by fill.
    QTest::keyClicks(dialog->pas1(0), QStringLiteral("x"));
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_EQ(dialog->pas1(0)->text(), QStringLiteral("secret77x"));
}

TEST_F(Form2Test, ChangeAndMigrationModesOnlyCloseWhenLeft)
{
    writeBoundDataFile(QList<StoredProject>{});
    // Both ways of leaving (back button and close box) in both modes. Each must unload once, close
    // the connection, tell the host "closed", keep the program running and keep the data file.
    for (const bool closeBox : {false, true}) {
        for (const Form2::Mode mode : {Form2::Mode::Change, Form2::Mode::Migration}) {
            host.calls.clear();
            auto dialog = openDialog(mode);
            dialog->show();
            QSignalSpy unloaded(dialog.get(), &Form2::unloaded);
            if (closeBox) {
                dialog->close();
            } else {
                dialog->Command1_Click(0);
            }
            EXPECT_EQ(unloaded.count(), 1);
            EXPECT_FALSE(dialog->isVisible());
            EXPECT_FALSE(dialog->DialogConnection().isOpen());
            EXPECT_EQ(host.calls, QStringList({QStringLiteral("take"), QStringLiteral("closed")}));
            EXPECT_EQ(ender.ends, 0);
            EXPECT_TRUE(QFile::exists(files.dataFile()));
        }
    }
}

TEST_F(Form2Test, LeavingTheFirstPasswordDialogDeletesOnlyAnUntouchedTemplateFile)
{
    struct Case
    {
        const char* what;
        bool userNote;
        bool closeBox;
    };
    const Case cases[] = {
        {"template, back button", false, false},
        {"template, close box", false, true},
        {"a note written, back button", true, false},
        {"a note written, close box", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh template copy.
        QFile::remove(files.dataFile());
        provisionFromTemplate();
        // Writes a note, sealed with the initial password, into the first stored project, so the
        // file is no longer the untouched template.
        if (c.userNote) {
            ASSERT_TRUE(
                executeOn(files.dataFile(),
                          updateRecordSql(sealNote(QStringLiteral("我的笔记"), kInitialPassword),
                                          storedProjectNames(files.dataFile()).first()))
                    .ok);
        }
        // The file's bytes before leaving; an unreadable file gives empty bytes.
        const QByteArray before = [&] {
            QFile f(files.dataFile());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        host.calls.clear();
        // Reset for each case, so the expected single end counts this dialog only.
        ender.ends = 0;
        auto dialog = openDialog(Form2::Mode::Initial);
        dialog->show();
        if (c.closeBox) {
            // Form_QueryUnload returns false, so the window's own close is refused, yet the
            // program is still ended once.
            EXPECT_FALSE(dialog->Form_QueryUnload(true)) << "the close itself is cancelled";
        } else {
            dialog->Command1_Click(0);
        }
        EXPECT_EQ(ender.ends, 1);
        EXPECT_EQ(host.calls, QStringList({QStringLiteral("take"), QStringLiteral("leave")}));
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_FALSE(dialog->DialogConnection().isOpen());
        // The data file is deleted only when it is still the untouched template. A file holding a
        // user note survives byte for byte.
        EXPECT_EQ(QFile::exists(files.dataFile()), c.userNote);
        if (c.userNote) {
            QFile f(files.dataFile());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), before);
        }
    }
}

// A data file for secret77 with three notes, one of them two lines long, plus a backup, as the
// program has at the start of a run.
class Form2Change : public Form2Test
{
protected:
    void SetUp() override
    {
        writeBoundDataFile(
            DataFileSpec{QStringLiteral("secret77"),
                         QStringLiteral("OTHERPC"),
                         QStringLiteral("标题"),
                         std::nullopt,
                         true,
                         {{QStringLiteral("甲"), QStringLiteral("甲的记录")},
                          {QStringLiteral("乙"), QStringLiteral("乙的记录\r\n第二行")},
                          {QStringLiteral("丙"), QStringLiteral("丙的记录")}}});
        // The backup taken at the start of the run.
        ASSERT_TRUE(backupDataFile(files).ok);
    }
};

TEST_F(Form2Change, ChangingThePasswordReKeysEveryNoteAndRefreshesTheBackup)
{
    // Migration runs second on the same file, starting from newpass88, the password Change just
    // set. Each pass therefore checks that the previous re-keying works.
    for (const Form2::Mode mode : {Form2::Mode::Change, Form2::Mode::Migration}) {
        SCOPED_TRACE(int(mode));
        const QString from =
            mode == Form2::Mode::Change ? QStringLiteral("secret77") : QStringLiteral("newpass88");
        const QString to = mode == Form2::Mode::Change ? QStringLiteral("newpass88")
                                                       : QStringLiteral("第三个新密码x");
        // The host must match the start password: the check lets the current-password rule pass
        // and the passphrase lets the old notes be read.
        host.check = PasswordCheck(from);
        host.passphrase = RecordPassphrase(from);
        host.calls.clear();
        host.converted.clear();
        auto dialog = openDialog(mode);
        dialog->show();
        QSignalSpy unloaded(dialog.get(), &Form2::unloaded);
        fill(*dialog, from, to, to);
        dialog->Command1_Click(1);

        // On success the order is take, begin, finish and closed, with the dialog unloading itself
        // after finishing.
        EXPECT_EQ(host.calls, QStringList({QStringLiteral("take"), QStringLiteral("begin"),
                                           QStringLiteral("finish"), QStringLiteral("closed")}));
        EXPECT_EQ(host.converted,
                  QStringList({QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")}));
        EXPECT_EQ(host.notice, mode == Form2::Mode::Change
                                   ? QStringLiteral("\r\n →Talvenor验证用户硬件码完成。")
                                   : QStringLiteral("\r\n →Talvenor重新绑定用户硬件码完成。"));
        EXPECT_EQ(host.message,
                  QStringLiteral("\r\n\r\n") +
                      (mode == Form2::Mode::Change ? QStringLiteral(" →用户密码修改成功。")
                                                   : QStringLiteral(" →用户数据迁移完成。")) +
                      QStringLiteral("\r\n\r\n →请退出软件重新登陆验证用户密码！"));
        EXPECT_EQ(host.passphraseInUse, RecordPassphrase(to));
        EXPECT_EQ(unloaded.count(), 1);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_FALSE(dialog->DialogConnection().isOpen());

        EXPECT_EQ(storedNote(QStringLiteral("乙"), to), QStringLiteral("乙的记录\r\n第二行"));
        EXPECT_EQ(storedNote(QStringLiteral("甲"), to), QStringLiteral("甲的记录"));
        // The old password no longer opens the note, so each note was really re-sealed and not
        // only the check.
        EXPECT_NE(storedNote(QStringLiteral("甲"), from), QStringLiteral("甲的记录"));
        EXPECT_EQ(storedConfigField(files.dataFile(), 2), PasswordCheck(to));
        // Field 3 is rewritten to this machine's code, replacing the one the file was written
        // with.
        EXPECT_EQ(storedConfigField(files.dataFile(), 3), machine.machineCode());
        // After success the backup is taken again and matches the data file.
        EXPECT_EQ(contentOf(files.backupFile()), contentOf(files.dataFile()));
    }
}

TEST_F(Form2Change, AFailureMidwayChangesNothingAndSaysSo)
{
    // The backup is taken of the sound file; the failure is planted after it, as a disk that
    // fills up while the program runs (a file with a trigger is never backed up).
    ASSERT_TRUE(backupDataFile(files).ok);
    // The trigger aborts only updates to row 乙. The row 甲, converted before it, would already be
    // rewritten, so an unchanged file shows the change was undone as a whole.
    ASSERT_TRUE(
        executeOn(files.dataFile(),
                  QStringLiteral("CREATE TRIGGER fail_on_cue BEFORE UPDATE ON [中心数据库] WHEN "
                                 "old.[任务列表]='乙' BEGIN SELECT RAISE(ABORT, 'disk full'); END"))
            .ok);
    // Snapshots taken after the trigger exists, so the comparison covers the trigger as well.
    const QStringList before = contentOf(files.dataFile());
    const QStringList backupBefore = contentOf(files.backupFile());
    auto dialog = openDialog(Form2::Mode::Change);
    dialog->show();
    fill(*dialog, QStringLiteral("secret77"), QStringLiteral("newpass88"),
         QStringLiteral("newpass88"));
    dialog->Command1_Click(1);

    EXPECT_EQ(host.calls, QStringList({QStringLiteral("take"), QStringLiteral("begin"),
                                       QStringLiteral("finish"), QStringLiteral("closed")}));
    EXPECT_TRUE(host.message.contains(QStringLiteral(" →用户密码修改未完成！")));
    EXPECT_TRUE(host.message.contains(QStringLiteral("密码未修改，数据文件保持原样")));
    EXPECT_TRUE(host.message.contains(QStringLiteral("disk full")));
    EXPECT_TRUE(host.message.contains(QStringLiteral("【乙】")));
    // The reason in plain words, by the failure's kind (the trigger's abort is the engine's
    // constraint failure); the engine's English only on a detail line of its own.
    const QString reason = host.message.section(QStringLiteral("数据文件写入失败："), 1)
                               .section(QStringLiteral("\r\n"), 0, 0);
    // The reason is the first line after the "数据文件写入失败：" label. It names the project and the
    // failure's kind, while the engine's own text appears only on the detail line.
    EXPECT_TRUE(reason.startsWith(QStringLiteral("数据文件的约束拒绝了这次写入")))
        << host.message.toStdString();
    EXPECT_TRUE(reason.contains(QStringLiteral("【乙】"))) << host.message.toStdString();
    EXPECT_FALSE(reason.contains(QStringLiteral("disk full"))) << host.message.toStdString();
    EXPECT_TRUE(host.message.contains(QStringLiteral("\r\n   详细信息：")))
        << host.message.toStdString();
    // After the failure the host is told to keep the old passphrase.
    EXPECT_EQ(host.passphraseInUse, RecordPassphrase(QStringLiteral("secret77")));
    // Neither the data file nor the backup changed, and the old password still opens 甲.
    EXPECT_EQ(contentOf(files.dataFile()), before);
    EXPECT_EQ(contentOf(files.backupFile()), backupBefore);
    EXPECT_EQ(storedNote(QStringLiteral("甲")), QStringLiteral("甲的记录"));
}

} // namespace
} // namespace talvenor::fakes
