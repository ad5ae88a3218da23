// The desktop's idle time asked over the session's D-Bus, for desktops (Wayland) whose
// display protocol does not tell an ordinary client: GNOME's Mutter idle monitor first,
// then the freedesktop screen saver's session idle time. Linux only.
#pragma once

#include "platform/services.h"

#include <QString>
#include <memory>

class QDBusConnection;

namespace talvenor {

// The services asked, in this order.
inline const QString kMutterIdleService = QStringLiteral("org.gnome.Mutter.IdleMonitor");
inline const QString kMutterIdlePath = QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core");
inline const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
inline const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

// An idle source over the first of the services above that answers its idle query on bus
// now; nullptr when none does (the caller falls back to the program's own input). Each
// later query is one call with a short timeout; a call that fails skips that idle check.
std::unique_ptr<IdleSource> makeDBusIdleSource(const QDBusConnection& bus);

} // namespace talvenor
