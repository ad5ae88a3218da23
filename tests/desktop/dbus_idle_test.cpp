// The D-Bus idle sources against fake Mutter and screen saver services on the private
// session bus that dbus-run-session gives this process: which service is asked first, what
// each answers, and the fallback when none is offered or a query fails.
#include "platform/dbus_idle_source.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

namespace talvenor {
namespace {

class FakeMutter : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Mutter.IdleMonitor")
public:
    std::atomic<qulonglong> idle{0};
    std::atomic<bool> failing{false};
public slots:
    qulonglong GetIdletime()
    {
        if (failing)
            sendErrorReply(QDBusError::Failed, QStringLiteral("no idle monitor"));
        return idle;
    }
};

class FakeScreenSaver : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    std::atomic<uint> idle{0};
public slots:
    uint GetSessionIdleTime() { return idle; }
};

// The fakes answer from a thread of their own, over a connection of their own, so every
// query really crosses the bus while the test's thread waits for the reply.
class DBusIdle : public ::testing::Test
{
protected:
    DBusIdle()
    {
        m_thread.start();
        mutter.moveToThread(&m_thread);
        screenSaver.moveToThread(&m_thread);
    }
    ~DBusIdle() override
    {
        withdraw(kMutterIdleService, kMutterIdlePath);
        withdraw(kScreenSaverService, kScreenSaverPath);
        QDBusConnection::disconnectFromBus(QStringLiteral("fakes"));
        m_thread.quit();
        m_thread.wait();
    }
    void offer(QObject* object, const QString& service, const QString& path)
    {
        ASSERT_TRUE(m_fakes.registerObject(path, object, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(m_fakes.registerService(service));
    }
    void withdraw(const QString& service, const QString& path)
    {
        m_fakes.unregisterService(service);
        m_fakes.unregisterObject(path);
    }

    FakeMutter mutter;
    FakeScreenSaver screenSaver;

private:
    QThread m_thread;
    QDBusConnection m_fakes =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fakes"));
};

TEST_F(DBusIdle, NothingOfferedFallsBack)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    EXPECT_EQ(makeDBusIdleSource(QDBusConnection::sessionBus()), nullptr);
}

TEST_F(DBusIdle, MutterIsAskedFirst)
{
    mutter.idle = 61234;
    screenSaver.idle = 5;
    offer(&mutter, kMutterIdleService, kMutterIdlePath);
    offer(&screenSaver, kScreenSaverService, kScreenSaverPath);
    auto source = makeDBusIdleSource(QDBusConnection::sessionBus());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->idleMilliseconds(), 61234u);
    mutter.idle = 12;
    EXPECT_EQ(source->idleMilliseconds(), 12u);
    mutter.idle = 0x1FFFFFFFFull; // beyond 32 bits: as long as the check can count
    EXPECT_EQ(source->idleMilliseconds(), 0xFFFFFFFFu);

    // A query that fails skips the check; it does not count as input.
    mutter.failing = true;
    EXPECT_EQ(source->idleMilliseconds(), std::nullopt);
}

TEST_F(DBusIdle, ScreenSaverWhereMutterIsMissingOrFails)
{
    screenSaver.idle = 60000;
    offer(&screenSaver, kScreenSaverService, kScreenSaverPath);
    auto source = makeDBusIdleSource(QDBusConnection::sessionBus());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->idleMilliseconds(), 60000u);
    screenSaver.idle = 300;
    EXPECT_EQ(source->idleMilliseconds(), 300u);

    mutter.failing = true;
    offer(&mutter, kMutterIdleService, kMutterIdlePath);
    auto second = makeDBusIdleSource(QDBusConnection::sessionBus());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->idleMilliseconds(), 300u);
}

} // namespace
} // namespace talvenor

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "dbus_idle_test.moc"
