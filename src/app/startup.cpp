// Program start. The order differs from the oldest one on purpose: the instance mutex is
// taken before anything else, on every path, so a second copy never provisions or touches
// the data file, and a start during a first start's provisioning is still caught.
#include "app/startup.h"

#include "platform/services.h"
#include "store/file_set.h"

namespace talvenor {

StartupModule::StartupModule(QString programFolder, std::function<void()> showMainWindow,
                             std::function<void()> activateMainWindow, SettingsStore* settings,
                             QString settingsApplication, QString instanceName)
    : m_programFolder(std::move(programFolder)), m_show(std::move(showMainWindow)),
      m_activate(std::move(activateMainWindow)), m_settings(settings),
      m_settingsApplication(std::move(settingsApplication)), m_guard(instanceName)
{
}

StartupModule::Outcome StartupModule::run()
{
    const InstanceGuard::Claim claim = m_guard.claim();
    if (claim == InstanceGuard::Claim::AnotherRunning) {
        quintptr handle = 0;
#ifdef _WIN32
        if (m_settings)
            handle = readWindowHandleSetting(*m_settings, m_settingsApplication);
#endif
        if (handle)
            raiseWindowByHandle(handle);
        else
            m_guard.sendActivation();
        return Outcome::ActivatedRunningCopy;
    }
    // Unavailable (no runtime folder) runs as the only copy, without activation.
    if (claim == InstanceGuard::Claim::First)
        m_guard.listen(m_activate);

    FileSet files;
    files.programFolder = m_programFolder;
    clearFileAttributes(files.dataFile());
    (void)provisionDataFile(m_programFolder, templateDatabaseBytes());
    if (m_show)
        m_show();
    return Outcome::ShownMainWindow;
}

quintptr readWindowHandleSetting(const SettingsStore& settings, const QString& application)
{
    bool ok = false;
    const qulonglong handle = settings
                                  .value(application, QStringLiteral("Section"),
                                         QStringLiteral("Key"), QStringLiteral("0"))
                                  .trimmed()
                                  .toULongLong(&ok);
    return ok ? static_cast<quintptr>(handle) : 0;
}

} // namespace talvenor
