// The Linux watcher over D-Bus, exposed for tests that run it against fake services on a
// private bus: the screen savers (org.freedesktop.ScreenSaver, org.gnome.ScreenSaver) on
// the session bus, and logind (the Lock signal of this process's session, PrepareForSleep)
// on the system bus.
#pragma once

#include "platform/session_lock_watcher.h"

#include <QDBusConnection>
#include <QString>

class QDBusPendingCallWatcher;

namespace talvenor {

class DbusLockWatcher final : public SessionLockWatcher
{
    Q_OBJECT
public:
    // Watches the screen savers on sessionBus and logind on systemBus (either may be a
    // disconnected connection: its sources are skipped). Nothing is watched before start().
    DbusLockWatcher(QDBusConnection sessionBus, QDBusConnection systemBus,
                    QObject* parent = nullptr);
    ~DbusLockWatcher() override;

    // Subscribes to every signal and asks logind, without waiting, for this process's
    // session (by process id, else by XDG_SESSION_ID); its Lock signal is watched once the
    // answer is there.
    void start();
    // The object path of the session whose Lock is watched; empty until logind answered
    // (and for good when it did not).
    QString sessionPath() const { return m_sessionPath; }

private slots:
    void screenSaverActiveChanged(bool active);
    void sessionLocked();
    void prepareForSleep(bool start);

private:
    void askSessionByPid();
    void askSessionById();
    void watchSession(const QString& path);

    QDBusConnection m_session;
    QDBusConnection m_system;
    QString m_sessionPath;
    bool m_started = false;
};

} // namespace talvenor
