// The fixture of form1_fixture.h.
#include "form1_fixture.h"

#include "store/file_ops.h"

#include <QDir>

namespace talvenor::fakes {

// The constructor makes fresh program and data folders inside the temporary directory, so no test
// sees another's files and all of them go when the fixture ends. The tempDir member is declared
// before files, so it exists before this body runs.
Form1Fixture::Form1Fixture()
{
    QDir root(tempDir.path());
    root.mkpath(QStringLiteral("program"));
    root.mkpath(QStringLiteral("data"));
    files.programFolder = root.filePath(QStringLiteral("program"));
    files.dataFolder = root.filePath(QStringLiteral("data"));
}

// The services point at the fixture's own fakes, so a Form1 built from them must not outlive the
// fixture. Tests read back what the window did through these same members.
Form1Services Form1Fixture::services()
{
    Form1Services s;
    s.files = files;
    s.clock = &clock;
    s.idle = &idle;
    s.prompts = &prompts;
    s.ender = &ender;
    s.machine = &machine;
    s.settings = &settings;
    s.settingsApplication = QStringLiteral("talvenor");
    return s;
}

void Form1Fixture::writeBoundDataFile(DataFileSpec spec)
{
    // Only an absent code is filled in, with the fake machine's, so the file is bound to this
    // computer unless a test passes another code.
    if (!spec.machineCode)
        spec.machineCode = machine.machineCode();
    const DbResult r = writeDataFile(files.dataFile(), spec);
    // An ASSERT in a helper returns from the helper only; the calling test goes on after the
    // failure.
    ASSERT_TRUE(r.ok) << r.error.toStdString();
}

void Form1Fixture::writeBoundDataFile(const QList<StoredProject>& projects,
                                      const std::optional<QString>& machineCode)
{
    DataFileSpec spec;
    spec.projects = projects;
    spec.machineCode = machineCode;
    writeBoundDataFile(spec);
}

void Form1Fixture::provisionFromTemplate()
{
    ASSERT_EQ(provisionDataFile(files.programFolder, templateDatabaseBytes()),
              ProvisionOutcome::Written);
}

std::optional<QString> Form1Fixture::storedNote(const QString& name, const QString& password) const
{
    // Without a row the result is nullopt, not an opened empty record, so a deleted project is
    // told apart from an empty note.
    if (!hasProjectRow(files.dataFile(), name))
        return std::nullopt;
    return openNote(storedRecord(files.dataFile(), name).value_or(QString()), password);
}

} // namespace talvenor::fakes
