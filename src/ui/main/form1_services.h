// What the main window is given when it is built: its files and folders and the outside
// world behind the service interfaces (real ones from app/, fakes in tests).
#pragma once

#include "machine/machine_code.h"
#include "platform/services.h"
#include "platform/session_lock_watcher.h"
#include "store/file_set.h"

#include <QString>

namespace talvenor {

struct Form1Services
{
    FileSet files;
    Clock* clock = nullptr;
    IdleSource* idle = nullptr;
    Prompts* prompts = nullptr;
    ProgramEnder* ender = nullptr;
    MachineIdentity* machine = nullptr;
    SettingsStore* settings = nullptr;
    // Asks for the lock at once when the desktop locks or the computer sleeps; none in tests
    // that do not need it.
    SessionLockWatcher* lockWatcher = nullptr;
    // Application name of the per-user settings value: the program file's base name.
    QString settingsApplication = QStringLiteral("talvenor");
    // The program's window shows before its project list is filled: the names are read on
    // a thread of their own meanwhile and listed right after the first paint (or at a login
    // that comes sooner). Off in tests that look at the list as soon as the window is made.
    bool listAfterFirstPaint = false;
};

} // namespace talvenor
