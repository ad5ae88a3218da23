// The D-Bus idle sources: Mutter's IdleMonitor.GetIdletime (milliseconds, 64-bit) and the
// freedesktop ScreenSaver.GetSessionIdleTime (milliseconds, 32-bit), as the session offers.
#include "platform/dbus_idle_source.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>

#include <limits>

namespace talvenor {

namespace {

// A query runs on the user-interface thread once a second: it must never hold it up long.
constexpr int kCallTimeoutMs = 250;

class DBusIdleSource final : public IdleSource
{
public:
    DBusIdleSource(const QDBusConnection& bus, QString service, QString path, QString interface,
                   QString method)
        : m_bus(bus), m_service(std::move(service)), m_path(std::move(path)),
          m_interface(std::move(interface)), m_method(std::move(method))
    {
    }

    // Each query makes a fresh blocking call. An error reply, a timeout, an empty reply or a first
    // argument that is not an integer all give no value rather than zero, so a failed call skips
    // that idle check instead of counting as recent input.
    std::optional<uint32_t> idleMilliseconds() override
    {
        const QDBusMessage call =
            QDBusMessage::createMethodCall(m_service, m_path, m_interface, m_method);
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, kCallTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        bool ok = false;
        // toULongLong reads both the 64-bit answer of GetIdletime and the 32-bit answer of
        // GetSessionIdleTime.
        const qulonglong idle = reply.arguments().constFirst().toULongLong(&ok);
        if (!ok)
            return std::nullopt;
        constexpr qulonglong kMax = std::numeric_limits<uint32_t>::max();
        // Clamps to 32 bits instead of wrapping: 5,000,000,000 ms reads as 4,294,967,295, about
        // 49.7 days.
        return static_cast<uint32_t>(idle > kMax ? kMax : idle);
    }

private:
    QDBusConnection m_bus;
    QString m_service, m_path, m_interface, m_method;
};

} // namespace

std::unique_ptr<IdleSource> makeDBusIdleSource(const QDBusConnection& bus)
{
    // No probe is sent on a bus that is not connected, since nothing on it could answer.
    if (!bus.isConnected())
        return nullptr;
    auto mutter =
        std::make_unique<DBusIdleSource>(bus, kMutterIdleService, kMutterIdlePath,
                                         kMutterIdleService, QStringLiteral("GetIdletime"));
    // The probe's value is discarded and only its presence counts, so an idle time of 0 still
    // chooses this service. The next service is probed only when this one gives no answer.
    if (mutter->idleMilliseconds())
        return mutter;
    auto screenSaver =
        std::make_unique<DBusIdleSource>(bus, kScreenSaverService, kScreenSaverPath,
                                         kScreenSaverService, QStringLiteral("GetSessionIdleTime"));
    if (screenSaver->idleMilliseconds())
        return screenSaver;
    return nullptr;
}

} // namespace talvenor
