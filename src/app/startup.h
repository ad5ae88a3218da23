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
        Refused,              // this system cannot run the program (told the user): end now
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

    // Runs the start. Without a code page 936 converter the program refuses to start: the
    // refusal is given the message and nothing else happens (no file is touched). Then the
    // instance mutex comes first, so a second copy never touches the data file. Then: the
    // data file's attributes are cleared, the template is written when the data file is
    // missing, and the main window is shown. Failing steps are skipped silently.
    Outcome run();

    // Test seam and the refusal's channel: whether the converter is there (by default
    // codePage936Available()), and what shows the refusal to the user (by default nothing).
    void setConverterCheck(std::function<bool()> available)
    {
        m_converterAvailable = std::move(available);
    }
    void setRefusal(std::function<void(const QString& title, const QString& text)> refuse)
    {
        m_refuse = std::move(refuse);
    }

private:
    QString m_programFolder;
    std::function<void()> m_show;
    std::function<void()> m_activate;
    SettingsStore* m_settings;
    QString m_settingsApplication;
    std::function<bool()> m_converterAvailable;
    std::function<void(const QString&, const QString&)> m_refuse;
    InstanceGuard m_guard;
};

// The refusal to start without a code page 936 converter: title and text.
QString noConverterTitle();
QString noConverterMessage();

// The running copy's window handle from the per-user settings (application, "Section",
// "Key"), 0 when absent or not a number.
quintptr readWindowHandleSetting(const SettingsStore& settings, const QString& application);

} // namespace talvenor
