// The desktop's lock and the computer's sleep on Linux, over D-Bus: the screen savers say
// ActiveChanged(true) when the screen locks (KDE and most desktops as
// org.freedesktop.ScreenSaver, GNOME as org.gnome.ScreenSaver); logind sends Lock to the
// session it locks and PrepareForSleep(true) before the computer sleeps.
#include "platform/lock_watcher_linux.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>

namespace talvenor {

namespace {

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kLogindSession = QStringLiteral("org.freedesktop.login1.Session");

// How long after the event loop starts the real watcher subscribes: the window's first
// paint does not wait for the buses, and nobody can be logged in that early.
constexpr int kStartDelayMs = 300;

} // namespace

DbusLockWatcher::DbusLockWatcher(QDBusConnection sessionBus, QDBusConnection systemBus,
                                 QObject* parent)
    : SessionLockWatcher(parent), m_session(std::move(sessionBus)), m_system(std::move(systemBus))
{
}

DbusLockWatcher::~DbusLockWatcher() = default;

void DbusLockWatcher::start()
{
    if (m_started)
        return;
    m_started = true;
    if (m_session.isConnected()) {
        // Any sender and any path: KDE sends from /ScreenSaver and from
        // /org/freedesktop/ScreenSaver, GNOME from /org/gnome/ScreenSaver.
        for (const QString& interface : {QStringLiteral("org.freedesktop.ScreenSaver"),
                                         QStringLiteral("org.gnome.ScreenSaver")})
            m_session.connect(QString(), QString(), interface, QStringLiteral("ActiveChanged"),
                              this, SLOT(screenSaverActiveChanged(bool)));
    }
    if (m_system.isConnected()) {
        m_system.connect(kLogindService, kLogindPath, kLogindManager,
                         QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
        askSessionByPid();
    }
}

void DbusLockWatcher::askSessionByPid()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager,
                                                       QStringLiteral("GetSessionByPID"));
    call << uint(QCoreApplication::applicationPid());
    auto* pending = new QDBusPendingCallWatcher(m_system.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        w->deleteLater();
        // A process outside any session (started by a service manager, say) has none.
        if (reply.isError() || reply.value().path().isEmpty())
            askSessionById();
        else
            watchSession(reply.value().path());
    });
}

void DbusLockWatcher::askSessionById()
{
    const QString id = qEnvironmentVariable("XDG_SESSION_ID");
    if (id.isEmpty())
        return; // no session to watch: the screen savers and sleep still count
    QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager,
                                                       QStringLiteral("GetSession"));
    call << id;
    auto* pending = new QDBusPendingCallWatcher(m_system.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        w->deleteLater();
        if (!reply.isError() && !reply.value().path().isEmpty())
            watchSession(reply.value().path());
    });
}

void DbusLockWatcher::watchSession(const QString& path)
{
    if (m_system.connect(kLogindService, path, kLogindSession, QStringLiteral("Lock"), this,
                         SLOT(sessionLocked())))
        m_sessionPath = path;
}

void DbusLockWatcher::screenSaverActiveChanged(bool active)
{
    if (active)
        emit lockRequested();
}

void DbusLockWatcher::sessionLocked()
{
    emit lockRequested();
}

void DbusLockWatcher::prepareForSleep(bool start)
{
    // false comes on waking up: the window is locked already.
    if (start)
        emit lockRequested();
}

std::unique_ptr<SessionLockWatcher> makeSessionLockWatcher()
{
    // Even connecting to the buses waits for the event loop.
    auto watcher = std::make_unique<SessionLockWatcher>();
    QTimer::singleShot(kStartDelayMs, watcher.get(), [w = watcher.get()] {
        auto* dbus =
            new DbusLockWatcher(QDBusConnection::sessionBus(), QDBusConnection::systemBus(), w);
        QObject::connect(dbus, &SessionLockWatcher::lockRequested, w,
                         &SessionLockWatcher::lockRequested);
        dbus->start();
    });
    return watcher;
}

} // namespace talvenor
