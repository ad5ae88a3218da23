// The lock watcher on a private session bus: fake screen savers send ActiveChanged, a fake
// logind answers which session this process is in and sends Lock and PrepareForSleep. Each
// locking signal asks for the lock once and nothing else does; the session is found by
// process id or by XDG_SESSION_ID, and a missing logind leaves the screen savers working.
// A real main window answering the watcher saves the edit and locks.
#include "platform/lock_watcher_linux.h"
#include "support/form1_fixture.h"
#include "ui/main/form1.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTextCursor>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace talvenor {
namespace {

const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/_31");
const QString kOtherSessionPath = QStringLiteral("/org/freedesktop/login1/session/_99");

// Waits, handling events, until done() holds or five seconds have passed.
bool waitFor(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// logind's manager as far as the watcher asks it.
class FakeLogind : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    QString sessionByPid = kSessionPath; // empty: this process is in no session
    QString sessionById;                 // the answer for any id; empty: no such session

public slots:
    QDBusObjectPath GetSessionByPID(uint)
    {
        if (sessionByPid.isEmpty()) {
            sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"),
                           QStringLiteral("none"));
            return {};
        }
        return QDBusObjectPath(sessionByPid);
    }
    QDBusObjectPath GetSession(const QString&)
    {
        if (sessionById.isEmpty()) {
            sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"),
                           QStringLiteral("none"));
            return {};
        }
        return QDBusObjectPath(sessionById);
    }
};

// The fake services' own connection to the private bus, holding logind's name.
class FakeServices
{
public:
    FakeServices()
        : bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                            QStringLiteral("fake-services")))
    {
        bus.registerObject(QStringLiteral("/org/freedesktop/login1"), &logind,
                           QDBusConnection::ExportAllSlots);
        bus.registerService(QStringLiteral("org.freedesktop.login1"));
    }
    void send(const QString& path, const QString& interface, const QString& member,
              const QVariantList& arguments = {})
    {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, member);
        signal.setArguments(arguments);
        ASSERT_TRUE(bus.send(signal));
    }
    void screenSaver(bool active)
    {
        send(QStringLiteral("/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
             QStringLiteral("ActiveChanged"), {active});
    }

    QDBusConnection bus;
    FakeLogind logind;
};

FakeServices& fakes()
{
    static FakeServices services;
    return services;
}

class LockWatcher : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
        ASSERT_TRUE(fakes().bus.isConnected());
        fakes().logind.sessionByPid = kSessionPath;
        fakes().logind.sessionById.clear();
    }
    // A watcher that takes the private session bus for both buses, started and subscribed.
    std::unique_ptr<DbusLockWatcher> startedWatcher(bool expectSession = true)
    {
        auto w = std::make_unique<DbusLockWatcher>(QDBusConnection::sessionBus(),
                                                   QDBusConnection::sessionBus());
        w->start();
        if (expectSession) {
            EXPECT_TRUE(waitFor([&] { return !w->sessionPath().isEmpty(); }));
        }
        return w;
    }
};

TEST_F(LockWatcher, EachLockingSignalAsksOnceAndNothingElseDoes)
{
    auto watcher = startedWatcher();
    EXPECT_EQ(watcher->sessionPath(), kSessionPath);
    QSignalSpy spy(watcher.get(), &SessionLockWatcher::lockRequested);
    const struct
    {
        const char* what;
        QString path, interface, member;
        QVariantList arguments;
        bool locks;
    } signals_[] = {
        {"freedesktop screen saver on",
         QStringLiteral("/org/freedesktop/ScreenSaver"),
         QStringLiteral("org.freedesktop.ScreenSaver"),
         QStringLiteral("ActiveChanged"),
         {true},
         true},
        {"screen saver off",
         QStringLiteral("/ScreenSaver"),
         QStringLiteral("org.freedesktop.ScreenSaver"),
         QStringLiteral("ActiveChanged"),
         {false},
         false},
        {"GNOME screen saver on",
         QStringLiteral("/org/gnome/ScreenSaver"),
         QStringLiteral("org.gnome.ScreenSaver"),
         QStringLiteral("ActiveChanged"),
         {true},
         true},
        {"GNOME screen saver off",
         QStringLiteral("/org/gnome/ScreenSaver"),
         QStringLiteral("org.gnome.ScreenSaver"),
         QStringLiteral("ActiveChanged"),
         {false},
         false},
        {"this session locked",
         kSessionPath,
         QStringLiteral("org.freedesktop.login1.Session"),
         QStringLiteral("Lock"),
         {},
         true},
        {"another session locked",
         kOtherSessionPath,
         QStringLiteral("org.freedesktop.login1.Session"),
         QStringLiteral("Lock"),
         {},
         false},
        {"this session unlocked",
         kSessionPath,
         QStringLiteral("org.freedesktop.login1.Session"),
         QStringLiteral("Unlock"),
         {},
         false},
        {"going to sleep",
         QStringLiteral("/org/freedesktop/login1"),
         QStringLiteral("org.freedesktop.login1.Manager"),
         QStringLiteral("PrepareForSleep"),
         {true},
         true},
        {"waking up",
         QStringLiteral("/org/freedesktop/login1"),
         QStringLiteral("org.freedesktop.login1.Manager"),
         QStringLiteral("PrepareForSleep"),
         {false},
         false},
    };
    int expected = 0;
    for (const auto& s : signals_) {
        fakes().send(s.path, s.interface, s.member, s.arguments);
        // A locking signal after it: the bus keeps one sender's order, so when that one has
        // arrived, the one before has too.
        fakes().screenSaver(true);
        expected += (s.locks ? 1 : 0) + 1;
        EXPECT_TRUE(waitFor([&] { return spy.count() >= expected; })) << s.what;
        QCoreApplication::processEvents();
        EXPECT_EQ(spy.count(), expected) << s.what;
    }
}

TEST_F(LockWatcher, FindsTheSessionByIdOrDoesWithout)
{
    fakes().logind.sessionByPid.clear();
    fakes().logind.sessionById = kOtherSessionPath;
    qputenv("XDG_SESSION_ID", "c7");
    {
        auto watcher = startedWatcher();
        EXPECT_EQ(watcher->sessionPath(), kOtherSessionPath);
        QSignalSpy spy(watcher.get(), &SessionLockWatcher::lockRequested);
        fakes().send(kOtherSessionPath, QStringLiteral("org.freedesktop.login1.Session"),
                     QStringLiteral("Lock"));
        EXPECT_TRUE(waitFor([&] { return spy.count() == 1; }));
    }
    qunsetenv("XDG_SESSION_ID");
    {
        // No session at all, and no system bus: the screen savers still lock.
        auto watcher = std::make_unique<DbusLockWatcher>(
            QDBusConnection::sessionBus(), QDBusConnection(QStringLiteral("no system bus")));
        watcher->start();
        QSignalSpy spy(watcher.get(), &SessionLockWatcher::lockRequested);
        fakes().screenSaver(true);
        EXPECT_TRUE(waitFor([&] { return spy.count() == 1; }));
        EXPECT_TRUE(watcher->sessionPath().isEmpty());
    }
}

class LockWatcherWindow : public fakes::Form1Fixture
{
};

TEST_F(LockWatcherWindow, TheDesktopsLockSavesTheEditAndLocksTheWindow)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    writeBoundDataFile(
        QList<fakes::StoredProject>{{QStringLiteral("甲"), QStringLiteral("甲的记录")}});
    auto watcher = std::make_unique<DbusLockWatcher>(QDBusConnection::sessionBus(),
                                                     QDBusConnection::sessionBus());
    watcher->start();
    Form1Services s = services();
    s.lockWatcher = watcher.get();
    Form1 form(s);
    form.findChild<QLineEdit*>(QStringLiteral("Pss_0"))->setText(QStringLiteral("secret77"));
    form.Command1_Click();
    ASSERT_TRUE(form.isLoginValid());
    auto* editor = form.findChild<QPlainTextEdit*>(QStringLiteral("unTXT"));
    editor->moveCursor(QTextCursor::End);
    editor->insertPlainText(QStringLiteral("，锁屏前的修改"));

    QElapsedTimer sinceSignal;
    sinceSignal.start();
    fakes().screenSaver(true);
    ASSERT_TRUE(waitFor([&] { return form.isLoggedOut(); }));
    const qint64 latency = sinceSignal.elapsed();
    std::printf("lock latency: %lld ms from the signal sent to the window locked\n",
                static_cast<long long>(latency));
    RecordProperty("lock_latency_ms", static_cast<int>(latency));
    // The window locks first and stores the sealed edit afterwards, on a thread.
    form.settleLockStore();
    EXPECT_EQ(storedNote(QStringLiteral("甲")), QStringLiteral("甲的记录，锁屏前的修改"));
    EXPECT_FALSE(form.isLoginValid());
    EXPECT_FALSE(form.editorText().contains(QStringLiteral("锁屏前的修改")));
}

} // namespace
} // namespace talvenor

#include "lock_watcher_test.moc"
