// What the main window is given when it is built: its files and folders and the outside
// world behind the service interfaces (real ones from app/, fakes in tests).
#pragma once

#include "machine/machine_code.h"
#include "platform/services.h"
#include "store/file_set.h"

#include <QString>

namespace talvenor {

struct Form1Services {
    FileSet files;
    Clock* clock = nullptr;
    IdleSource* idle = nullptr;
    Prompts* prompts = nullptr;
    ProgramEnder* ender = nullptr;
    MachineIdentity* machine = nullptr;
    SettingsStore* settings = nullptr;
    // Application name of the per-user settings value: the program file's base name.
    QString settingsApplication = QStringLiteral("talvenor");
};

} // namespace talvenor
