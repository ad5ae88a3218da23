// The desktop's reasons to lock at once: the session's screen lock and the computer going
// to sleep. One watcher per platform behind one signal; the main window answers it with the
// same save-then-lock as after a minute without input.
#pragma once

#include <QObject>
#include <memory>

namespace talvenor {

class SessionLockWatcher : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~SessionLockWatcher() override;

signals:
    // The desktop session has been locked, or the computer is about to sleep.
    void lockRequested();
};

// The watcher of this platform, listening from shortly after the event loop starts (so
// the first paint of the window waits for no bus): on Linux the screen savers' and logind's
// signals on the session and system buses, on Windows the session and power notifications.
// Sources that are missing are skipped; with none, the watcher never fires.
std::unique_ptr<SessionLockWatcher> makeSessionLockWatcher();

} // namespace talvenor
