// The desktop's lock and the computer's sleep on Windows: a hidden top-level window of the
// watcher's own receives WM_WTSSESSION_CHANGE (WTS_SESSION_LOCK) once registered for the
// session's notifications, and the WM_POWERBROADCAST PBT_APMSUSPEND sent to every
// top-level window before the computer sleeps.
#include "platform/session_lock_watcher.h"

#include <QTimer>

#include <windows.h>
#include <wtsapi32.h>

namespace talvenor {

namespace {

constexpr int kStartDelayMs = 300;
const wchar_t kWindowClass[] = L"TalvenorSessionLockWatcher";

class WinLockWatcher final : public SessionLockWatcher
{
public:
    WinLockWatcher() = default;
    ~WinLockWatcher() override
    {
        if (m_window) {
            WTSUnRegisterSessionNotification(m_window);
            DestroyWindow(m_window);
        }
    }

    void start()
    {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSW wc = {};
        wc.lpfnWndProc = &WinLockWatcher::windowProc;
        wc.hInstance = instance;
        wc.lpszClassName = kWindowClass;
        RegisterClassW(&wc); // a second registration fails harmlessly
        // Top-level (not message-only): power broadcasts reach top-level windows only.
        m_window = CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                   nullptr, instance, nullptr);
        if (!m_window)
            return;
        SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        WTSRegisterSessionNotification(m_window, NOTIFY_FOR_THIS_SESSION);
    }

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<WinLockWatcher*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self) {
            if (message == WM_WTSSESSION_CHANGE && wParam == WTS_SESSION_LOCK)
                emit self->lockRequested();
            else if (message == WM_POWERBROADCAST && wParam == PBT_APMSUSPEND)
                emit self->lockRequested();
        }
        if (message == WM_POWERBROADCAST)
            return TRUE;
        return DefWindowProcW(window, message, wParam, lParam);
    }

    HWND m_window = nullptr;
};

} // namespace

std::unique_ptr<SessionLockWatcher> makeSessionLockWatcher()
{
    auto watcher = std::make_unique<WinLockWatcher>();
    QTimer::singleShot(kStartDelayMs, watcher.get(), [w = watcher.get()] { w->start(); });
    return watcher;
}

} // namespace talvenor
