// A temporary program folder and data folder with the fakes a main window is built from;
// tests write a data file into it, build a real Form1 offscreen and check the widgets and
// the file.
#pragma once

#include "data_files.h"
#include "fakes.h"
#include "ui/main/form1_services.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace talvenor::fakes {

class Form1Fixture : public ::testing::Test
{
protected:
    Form1Fixture();

    // The services with every fake.
    Form1Services services();
    // Writes the data file; spec.machineCode defaults to this (fake) computer's.
    void writeBoundDataFile(DataFileSpec spec);
    // The same with the default password and title, and these projects.
    void writeBoundDataFile(const QList<StoredProject>& projects,
                            const std::optional<QString>& machineCode = std::nullopt);
    // Writes the data file the program provisions on a first start.
    void provisionFromTemplate();
    // The plain note stored for name under password; nullopt when there is no row.
    std::optional<QString> storedNote(const QString& name,
                                      const QString& password = QStringLiteral("secret77")) const;

    QTemporaryDir tempDir;
    FileSet files;
    FakeClock clock;
    FakeIdle idle;
    ScriptedPrompts prompts;
    RecordingEnder ender;
    FakeMachine machine;
    MemorySettings settings;
};

} // namespace talvenor::fakes
