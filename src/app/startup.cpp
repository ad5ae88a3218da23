// Program start. The order differs from the oldest one on purpose: the instance mutex is
// taken before anything else, on every path, so a second copy never provisions or touches
// the data file, and a start during a first start's provisioning is still caught.
#include "app/startup.h"

#include "crypto/cp936.h"
#include "platform/services.h"
#include "store/file_ops.h"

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
    // Every note is sealed from its code page 936 bytes: without the converter each Chinese
    // character would be stored as '?', lost for good at the first save.
    const bool converter = m_converterAvailable ? m_converterAvailable() : codePage936Available();
    if (!converter) {
        if (m_refuse)
            m_refuse(noConverterTitle(), noConverterMessage());
        return Outcome::Refused;
    }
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

QString noConverterTitle()
{
    return QStringLiteral("Talvenor 无法启动");
}

QString noConverterMessage()
{
    return QStringLiteral(
        "本机缺少代码页 936（简体中文 GBK）的文字转换功能。没有它，记录中的每个中文字都会被保存成"
        "“?”并永久丢失，所以 Talvenor 不会启动。\n\n"
        "数据文件没有被改动。请安装带 ICU 支持的 Qt 6 运行库（libicu）后再启动。");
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
