// Where an export takes its notes from: the projects of an open data file, each note opened
// under the login's passphrase only when the export asks for it, so one note at a time is
// in memory in plain; or a list held in memory (tests, and windows that already hold it).
#pragma once

#include "store/database.h"

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace talvenor {

// The notes of one export, by index, in the order the export writes them.
class NoteSource
{
public:
    virtual ~NoteSource() = default;
    // The project names, one per note to export. Failure when they cannot be read.
    virtual DbResult projectNames(QStringList& names) = 0;
    // The plain text of note index (0 <= index < projectNames' count) into text, which the
    // caller wipes after use. Failure when the note cannot be read.
    virtual DbResult noteText(int index, QString& text) = 0;
};

// The projects of the data file open on connection (which must outlive this), as the list
// shows them: table order, a row without a name left out, and of several rows of one name
// only the first (the one the window opens). Each note is read and opened under
// passphrase (a RecordPassphrase) when asked for; a stored value that is no sealed note
// comes out as stored, as the editor would show it.
class DataFileNotes final : public NoteSource
{
public:
    DataFileNotes(Connection& connection, QString passphrase);
    ~DataFileNotes() override;
    DbResult projectNames(QStringList& names) override;
    DbResult noteText(int index, QString& text) override;

private:
    Connection& m_connection;
    QString m_passphrase;
    std::vector<qint64> m_rowids; // the row of each listed project
};

// Notes held in memory as (project name, plain text) pairs.
class MemoryNotes final : public NoteSource
{
public:
    explicit MemoryNotes(std::vector<std::pair<QString, QString>> notes);
    DbResult projectNames(QStringList& names) override;
    DbResult noteText(int index, QString& text) override;

private:
    std::vector<std::pair<QString, QString>> m_notes;
};

} // namespace talvenor
