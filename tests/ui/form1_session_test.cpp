// The main window's session value: each session shows on the login button and in the
// editor's colour through one function, and the system menu asks the window, not a caption.
#include "form1_test_util.h"
#include "support/form1_fixture.h"

#include <QMenu>

namespace talvenor::fakes {
namespace {

// Each test gets a data file with a single project, 甲, so every window built here loads the same
// list.
class Form1Session : public Form1Fixture
{
protected:
    Form1Session()
    {
        writeBoundDataFile(
            QList<StoredProject>{{QStringLiteral("甲"), QStringLiteral("甲的记录")}});
    }
};

TEST_F(Form1Session, EachSessionShowsItselfTogether)
{
    Form1 form(services());
    // One row pairs a session value and protected flag with what the login button and the editor
    // must show for it.
    struct Case
    {
        SessionState state;
        bool protectedState;
        const char* caption;
        bool enabled;
        QColor color;
    };
    // The rows run through the states in sequence on one window, so a caption, enabled flag or
    // colour left over from the row before would fail. The colour follows only the protected flag
    // (dark red when protected, dark green when not), and the button is enabled only when logged
    // out.
    const Case cases[] = {
        {SessionState::LoggedIn, false, "已认证", false, QColor(0, 64, 0)},
        {SessionState::LoggedIn, true, "已认证", false, QColor(128, 0, 0)},
        {SessionState::LockedForGood, false, "已锁定", false, QColor(0, 64, 0)},
        {SessionState::LockedForGood, true, "已锁定", false, QColor(128, 0, 0)},
        {SessionState::LoggedOut, true, "登 陆", true, QColor(128, 0, 0)},
        {SessionState::LoggedOut, false, "登 陆", true, QColor(0, 64, 0)},
    };
    for (const Case& c : cases) {
        form.setSession(c.state, c.protectedState);
        EXPECT_EQ(form.sessionState(), c.state);
        EXPECT_EQ(form.isProtected(), c.protectedState);
        EXPECT_EQ(buttonOf(form, "Command1")->text(), QString::fromUtf8(c.caption));
        EXPECT_EQ(buttonOf(form, "Command1")->isEnabled(), c.enabled);
        EXPECT_EQ(form.editorBackColor(), c.color);
    }
}

TEST_F(Form1Session, LoginAndLogOutMoveTheSession)
{
    Form1 form(services());
    EXPECT_EQ(form.sessionState(), SessionState::LoggedOut);
    logIn(form);
    EXPECT_EQ(form.sessionState(), SessionState::LoggedIn);
    EXPECT_TRUE(form.mayStoreNote());
    // Item 6 is the log-out: it returns the session to LoggedOut and also clears the protected
    // flag.
    form.YODKp_Click(6);
    EXPECT_EQ(form.sessionState(), SessionState::LoggedOut);
    EXPECT_FALSE(form.isProtected());
}

TEST_F(Form1Session, SystemMenuExitAsksTheWindow)
{
    Form1 form(services());
    // The handler ignores the popup, so the right click builds the system menu but triggers none
    // of its items.
    form.setPopupHandler([](QMenu*, const QPoint&) {});
    form.unTXT_MouseDown(Qt::RightButton, {}); // creates the system menu
    ASSERT_NE(form.systemMenu(), nullptr);

    form.systemMenu()->YODKp_Click(3);
    EXPECT_EQ(ender.ends, 0); // logged out: the item does nothing

    logIn(form);
    // After a real login the session is forced to LockedForGood, where mayStoreNote is false; item
    // 3 now ends the program exactly once.
    form.setSession(SessionState::LockedForGood, false);
    EXPECT_FALSE(form.mayStoreNote());
    form.systemMenu()->YODKp_Click(3);
    EXPECT_EQ(ender.ends, 1);
}

} // namespace
} // namespace talvenor::fakes
