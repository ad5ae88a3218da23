// The single running copy: the named instance mutex `Kalvoret`, and the channel over which
// a second start asks the running copy to come to the front. The first copy holds the
// mutex and listens; a second one finds the mutex taken, sends "activate" and ends.
#pragma once

#include <QString>
#include <functional>
#include <memory>

class QObject;

namespace talvenor {

// The instance mutex's name: the application title. Part of how copies find each other.
inline const QString kInstanceMutexName = QStringLiteral("Kalvoret");
// The request a second start sends. Part of how copies talk to each other.
inline constexpr char kActivateRequest[] = "activate\n";

class InstanceGuard
{
public:
    enum class Claim {
        First,          // this process holds the mutex until it ends
        AnotherRunning, // another copy of this user holds it
        Unavailable,    // the mutex could not be made; run as if alone
    };

    explicit InstanceGuard(const QString& name = kInstanceMutexName);
    // Stops listening and lets go of the mutex (the kernel does both when a process dies).
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    // Takes the mutex. Linux: an exclusive flock on "<name>.lock" in the user's runtime
    // folder, released by the kernel when the process ends however it ends, so a crashed
    // copy never blocks the next start. Windows: CreateMutexA.
    Claim claim();
    bool holdsMutex() const;

    // First copy only: accepts activation requests on the user's local socket and calls
    // onActivate (on the thread of the event loop) for each. Needs a QCoreApplication.
    bool listen(std::function<void()> onActivate);
    // Second copy: tells the running copy to come to the front. Waits at most timeoutMs
    // for it to accept; true when the request was delivered.
    bool sendActivation(int timeoutMs = 2000);

    // The local socket's name (a path on Linux, a pipe name on Windows).
    QString serverName() const;

private:
    QString m_name;
    int m_lockFd = -1;                 // Linux: the flocked file
    void* m_mutex = nullptr;           // Windows: the mutex handle
    std::unique_ptr<QObject> m_server; // the listening channel; owns what it accepts
};

// Linux: the per-user folder of the lock file and the socket: $XDG_RUNTIME_DIR when it is
// an absolute folder of this user, else <temp>/talvenor-<uid> (made 0700); empty when no
// safe folder exists. Windows: empty.
QString instanceRuntimeFolder();

// Windows: restores, raises and flashes (three times) the window with this handle, as
// stored in the per-user settings by the running copy. No-op elsewhere and for 0.
void raiseWindowByHandle(quintptr handle);

} // namespace talvenor
