// The instance mutex on Windows: CreateMutexA named `Kalvoret`, and the running copy's
// window raised through the handle it stored in the per-user settings.
#include "platform/instance_guard.h"

#include <QLocalServer>

#include <windows.h>

namespace talvenor {

QString instanceRuntimeFolder()
{
    return {};
}

InstanceGuard::InstanceGuard(const QString& name) : m_name(name) {}

InstanceGuard::~InstanceGuard()
{
    m_server.reset();
    // The mutex handle stays open for the life of the process; the system frees it.
}

InstanceGuard::Claim InstanceGuard::claim()
{
    if (m_mutex)
        return Claim::First;
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof(attributes);
    attributes.lpSecurityDescriptor = nullptr;
    attributes.bInheritHandle = TRUE;
    HANDLE mutex = CreateMutexA(&attributes, TRUE, m_name.toLatin1().constData());
    const DWORD error = GetLastError();
    if (!mutex)
        return Claim::Unavailable;
    if (error == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return Claim::AnotherRunning;
    }
    m_mutex = mutex;
    return Claim::First;
}

bool InstanceGuard::holdsMutex() const
{
    return m_mutex != nullptr;
}

QString InstanceGuard::serverName() const
{
    // Pipe names are machine-wide: the user name keeps two users' copies apart.
    return m_name + QLatin1Char('-') + qEnvironmentVariable("USERNAME");
}

void raiseWindowByHandle(quintptr handle)
{
    if (!handle)
        return;
    HWND window = reinterpret_cast<HWND>(handle);
    ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
    FLASHWINFO flash{};
    flash.cbSize = sizeof(flash);
    flash.hwnd = window;
    flash.dwFlags = FLASHW_ALL | FLASHW_TIMER;
    flash.uCount = 3;
    flash.dwTimeout = 0;
    FlashWindowEx(&flash);
}

} // namespace talvenor
