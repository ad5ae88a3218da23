// Program start: the single running copy, the data file's provisioning, and the main
// window's first show. main() builds one StartupModule, runs it, and keeps it alive for
// as long as the event loop runs (it holds the instance mutex and its socket).
#pragma once

#include "platform/instance_guard.h"

#include <QString>
#include <functional>

namespace talvenor {

class SettingsStore;

class StartupModule
{
public:
    enum class Outcome {
        ShownMainWindow,      // this is the running copy: enter the event loop
        ActivatedRunningCopy, // another copy runs and was asked to come forward: end now
    };

    // programFolder: the folder of the data file (the program file's folder).
    // showMainWindow: loads and shows the main window non-modally.
    // activateMainWindow: brings the shown main window forward (restore, raise, flash);
    //   runs in this, the first copy, when a later start asks for it.
    // settings, settingsApplication: where the running copy's window handle is read on
    //   platforms that raise the window by handle (Windows); may be null elsewhere.
    StartupModule(QString programFolder, std::function<void()> showMainWindow,
                  std::function<void()> activateMainWindow, SettingsStore* settings = nullptr,
                  QString settingsApplication = QString(),
                  QString instanceName = kInstanceMutexName);

    // Runs the start. The instance mutex comes first on every path, so a second copy
    // never touches the data file. Then: the data file's attributes are cleared, the
    // template is written when the data file is missing, and the main window is shown.
    // Failing steps are skipped silently.
    Outcome run();

private:
    QString m_programFolder;
    std::function<void()> m_show;
    std::function<void()> m_activate;
    SettingsStore* m_settings;
    QString m_settingsApplication;
    InstanceGuard m_guard;
};

// The running copy's window handle from the per-user settings (application, "Section",
// "Key"), 0 when absent or not a number.
quintptr readWindowHandleSetting(const SettingsStore& settings, const QString& application);

} // namespace talvenor
