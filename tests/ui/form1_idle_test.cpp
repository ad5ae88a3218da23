// The idle lock on a real main window with the fake clock and idle source: the clock line,
// a minute without input saving and locking once, the states in which it must not store,
// and the 32-bit tick counter's wrap on the way from the platform's counters to the lock.
#include "form1_test_util.h"
#include "support/form1_fixture.h"
#include "support/tick_cases.h"

#include "platform/desktop_services.h"
#include "ui/main/idle_lock.h"
#include "ui/main/notices.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace talvenor::fakes {
namespace {

class Form1Idle : public Form1Fixture
{
protected:
    Form1Idle()
    {
        writeBoundDataFile(
            QList<StoredProject>{{QStringLiteral("甲"), QStringLiteral("甲的记录")},
                                 {QStringLiteral("乙"), QStringLiteral("乙的记录")}});
    }
    void tickWithIdle(Form1& form, uint32_t milliseconds)
    {
        idle.milliseconds = milliseconds;
        form.idleLock()->Timer2_Timer();
    }
};

TEST_F(Form1Idle, TimerTicksEverySecondAndShowsTheClock)
{
    Form1 form(services());
    EXPECT_EQ(form.idleLock()->Timer2()->interval(), 1000);
    EXPECT_TRUE(form.idleLock()->Timer2()->isActive());
    tickWithIdle(form, 0);
    auto* label = form.findChild<QLabel*>(QStringLiteral("Label2"));
    EXPECT_EQ(label->text(), QStringLiteral("北京时间：2026年03月07日 09:05:02"));
    clock.time = QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59));
    tickWithIdle(form, 0);
    EXPECT_EQ(label->text(), QStringLiteral("北京时间：2026年12月31日 23:59:59"));
}

TEST_F(Form1Idle, AMinuteWithoutInputSavesAndLocksOnce)
{
    Form1 form(services());
    form.show();
    logIn(form);
    typeAtEnd(form, QStringLiteral("走开前写的"));

    tickWithIdle(form, 59000);
    tickWithIdle(form, 59999);
    EXPECT_TRUE(form.isLoginValid());
    EXPECT_EQ(storedNote(QStringLiteral("甲")), QStringLiteral("甲的记录"));

    clock.time = clock.time.addSecs(60);
    tickWithIdle(form, 60000);
    form.settleLockStore(); // the lock stores the sealed edit on a thread
    EXPECT_EQ(storedNote(QStringLiteral("甲")), QStringLiteral("甲的记录走开前写的"));
    EXPECT_FALSE(form.isLoginValid());
    EXPECT_EQ(form.sessionState(), SessionState::LoggedOut);
    EXPECT_EQ(buttonOf(form, "Command1")->text(), QStringLiteral("登 陆"));
    EXPECT_TRUE(buttonOf(form, "Command1")->isEnabled());
    const QString notice = idleLockNotice(clock.time);
    EXPECT_EQ(form.editorText(), notice);
    EXPECT_TRUE(
        notice.startsWith(QStringLiteral("\r\n → Talvenor已超时自动进入锁定状态。\r\n\r\n")));
    EXPECT_TRUE(notice.endsWith(QStringLiteral("\r\n\r\n   锁定时间：2026年03月07日09:06:02分")));
    EXPECT_EQ(form.focusWidget(), passwordBoxOf(form));
    EXPECT_EQ(form.currentProject(), QStringLiteral("甲"));

    // Later ticks of the same stretch neither save nor change the notice; the clock runs on.
    const QString file = storedRecord(files.dataFile(), QStringLiteral("甲")).value();
    clock.time = clock.time.addSecs(5);
    for (uint32_t ms : {61000u, 65000u, 600000u})
        tickWithIdle(form, ms);
    EXPECT_EQ(form.editorText(), notice);
    EXPECT_EQ(storedRecord(files.dataFile(), QStringLiteral("甲")), file);
    EXPECT_TRUE(form.findChild<QLabel*>(QStringLiteral("Label2"))
                    ->text()
                    .endsWith(QStringLiteral("09:06:07")));

    // The next login opens the note again, and the next idle minute locks again. The user
    // types the password straight into the focused box: it must not keep the asterisks.
    tickWithIdle(form, 100);
    EXPECT_EQ(passwordBoxOf(form)->text(), QString());
    QTest::keyClicks(form.focusWidget(), QStringLiteral("secret77"));
    QTest::keyClick(form.focusWidget(), Qt::Key_Return);
    EXPECT_EQ(form.failedLogins(), 0);
    EXPECT_TRUE(form.isLoginValid());
    EXPECT_EQ(form.editorText(), QStringLiteral("甲的记录走开前写的"));
    tickWithIdle(form, 60000);
    EXPECT_EQ(form.sessionState(), SessionState::LoggedOut);
}

TEST_F(Form1Idle, LoggedOutOnlyTheClockChanges)
{
    Form1 form(services());
    const QString before = form.editorText();
    tickWithIdle(form, 120000);
    EXPECT_EQ(form.editorText(), before);
    EXPECT_EQ(form.sessionState(), SessionState::LoggedOut);
    EXPECT_FALSE(form.findChild<QLabel*>(QStringLiteral("Label2"))->text().isEmpty());
}

TEST_F(Form1Idle, ProtectedLocksWithoutSaving)
{
    Form1 form(services());
    logIn(form);
    prompts.yesNoAnswers = {true};
    form.YODKp_Click(5); // restore: read-only
    ASSERT_TRUE(form.isProtected());
    typeAtEnd(form, QStringLiteral("只读中的修改"));
    tickWithIdle(form, 60000);
    EXPECT_EQ(storedNote(QStringLiteral("甲")), QStringLiteral("甲的记录"));
    EXPECT_EQ(form.sessionState(), SessionState::LoggedOut);
    EXPECT_TRUE(form.isProtected());
    EXPECT_EQ(form.editorBackColor(), QColor(128, 0, 0));
}

TEST_F(Form1Idle, LockedForGoodStoresNothingAndStaysLocked)
{
    Form1 form(services());
    logIn(form);
    typeAtEnd(form, QStringLiteral("已改密码后的消息"));
    form.setSession(SessionState::LockedForGood, false); // as after a password change
    const QString shown = form.editorText();
    tickWithIdle(form, 60000);
    EXPECT_EQ(storedNote(QStringLiteral("甲")), QStringLiteral("甲的记录"));
    EXPECT_EQ(form.sessionState(), SessionState::LockedForGood);
    EXPECT_EQ(buttonOf(form, "Command1")->text(), QStringLiteral("已锁定"));
    EXPECT_EQ(form.editorText(), shown);
}

// The platform's two counters as a tick-counter source reports them.
class FakeTickCounters final : public TickCounterIdleSource
{
public:
    uint32_t now = 0;
    std::optional<uint32_t> last = 0;

protected:
    std::optional<uint32_t> lastInputTick() override { return last; }
    uint32_t tickCount() override { return now; }
};

TEST(IdleLockWrap, TickCountersAcrossTwoToThe31And32)
{
    for (const reference::TickCase& c : reference::kTickCases) {
        FakeTickCounters counters;
        counters.last = c.last;
        counters.now = c.now;
        IdleLock lock(&counters);
        QSignalSpy reached(&lock, &IdleLock::idleLimitReached);
        lock.Timer2_Timer();
        EXPECT_EQ(reached.count(), c.locksAtMinute ? 1 : 0) << c.last << " -> " << c.now;
    }
}

TEST(IdleLockWrap, UnknownLastInputCountsTheProgramsOwnTicks)
{
    FakeTickCounters counters;
    counters.last.reset();
    counters.now = 123456789u;
    IdleLock lock(&counters);
    QSignalSpy ticks(&lock, &IdleLock::tick);
    QSignalSpy reached(&lock, &IdleLock::idleLimitReached);
    lock.Timer2_Timer();
    EXPECT_EQ(ticks.count(), 1);
    EXPECT_EQ(reached.count(), 0);
    for (int second = 2; second <= 60; ++second)
        lock.Timer2_Timer();
    EXPECT_EQ(reached.count(), 1);
}

} // namespace
} // namespace talvenor::fakes
