// Passwords nobody types every day: 100,000 characters put into the boxes as a paste would,
// and Chinese, symbols and emoji typed into the real password dialog. Each is set through
// F1, the notes open with it in a new window and not with the old password, and nothing
// ends the program or loses a note; a password holding a character outside code page 936
// is refused with a message naming it, and the old password still opens the notes.
#include "form1_test_util.h"
#include "support/form1_fixture.h"
#include "ui/password/password_rules.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace talvenor::fakes {
namespace {

struct PasswordCase
{
    const char* what;
    QString password;
    bool typed;           // typed key by key; otherwise set as a paste would
    QString refused = {}; // the character the dialog names in refusing it; empty: accepted
};

void PrintTo(const PasswordCase& c, std::ostream* os)
{
    *os << c.what;
}

class HostilePassword : public Form1Fixture, public ::testing::WithParamInterface<PasswordCase>
{
protected:
    void put(QLineEdit* box, const QString& text, bool typed)
    {
        box->setFocus();
        if (typed)
            typeText(box, text);
        else
            box->setText(text);
    }
};

TEST_P(HostilePassword, IsSetThroughTheDialogAndOpensTheNotes)
{
    const PasswordCase& p = GetParam();
    writeBoundDataFile(QList<StoredProject>{{QStringLiteral("甲"), QStringLiteral("甲的记录")},
                                            {QStringLiteral("乙"), QStringLiteral("乙的记录")}});
    {
        Form1 form(services());
        form.show();
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        QTest::keyClicks(passwordBoxOf(form), QStringLiteral("secret77"));
        QTest::keyClick(passwordBoxOf(form), Qt::Key_Return);
        ASSERT_EQ(form.sessionState(), SessionState::LoggedIn);
        editorOf(form)->setFocus();
        pressInWindow(&form, Qt::Key_F1);
        Form2* dialog = form.passwordDialog();
        ASSERT_NE(dialog, nullptr);
        // A line edit holds 32767 characters unless told otherwise: the whole password must
        // arrive, not a cut one that the user never sees.
        QTest::keyClicks(dialog->pas1(0), QStringLiteral("secret77"));
        put(dialog->pas1(1), p.password, p.typed);
        put(dialog->pas1(2), p.password, p.typed);
        ASSERT_EQ(dialog->pas1(2)->text(), p.password);
        QTest::keyClick(dialog->pas1(2), Qt::Key_Return);
        if (!p.refused.isEmpty()) {
            EXPECT_EQ(dialog->Label1()->text(), unusableCharacterMessage(p.refused));
            EXPECT_FALSE(form.isLockedForGood());
            EXPECT_EQ(ender.ends, 0);
            (void)form.Form_QueryUnload(true);
            EXPECT_EQ(storedNote(QStringLiteral("甲")), QStringLiteral("甲的记录"));
            return;
        }
        ASSERT_TRUE(form.isLockedForGood()) << dialog->Label1()->text().toStdString();
        EXPECT_EQ(ender.ends, 0);
        (void)form.Form_QueryUnload(true);
    }
    EXPECT_EQ(storedNote(QStringLiteral("甲"), p.password), QStringLiteral("甲的记录"));
    EXPECT_EQ(storedNote(QStringLiteral("乙"), p.password), QStringLiteral("乙的记录"));

    // The next start: the old password is refused, the new one opens the notes.
    Form1 form(services());
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClicks(passwordBoxOf(form), QStringLiteral("secret77"));
    QTest::keyClick(passwordBoxOf(form), Qt::Key_Return);
    EXPECT_TRUE(form.isLoggedOut());
    EXPECT_EQ(form.failedLogins(), 1);
    put(passwordBoxOf(form), p.password, p.typed);
    QTest::keyClick(passwordBoxOf(form), Qt::Key_Return);
    ASSERT_EQ(form.sessionState(), SessionState::LoggedIn);
    EXPECT_EQ(form.editorText(), QStringLiteral("甲的记录"));
}

QString longPassword()
{
    QString s;
    s.reserve(100000);
    for (int i = 0; s.size() < 100000; ++i)
        s += QChar(i % 3 == 0 ? 0x4E00 + (i * 37) % 20000 : 'a' + i % 26);
    return s.left(100000);
}

const PasswordCase kCases[] = {
    {"HundredThousandCharacters", longPassword(), false},
    {"Chinese", QStringLiteral("中文密码测试一二"), true},
    {"SymbolsAndTraditionalChinese", QStringLiteral("密码€é×abc漢字"), true},
    // The password chains see an emoji as '?': refused, naming the first one.
    {"EmojiAndChinese", QStringLiteral("密码🔑😀abc漢字"), true, QStringLiteral("🔑")},
};

INSTANTIATE_TEST_SUITE_P(Passwords, HostilePassword, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PasswordCase>& testCase) {
                             return std::string(testCase.param.what);
                         });

} // namespace
} // namespace talvenor::fakes
