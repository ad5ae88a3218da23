// A day's copy of the data file opened for reading only: its projects and stored notes, for
// the history window. Nothing is ever written to the copy: it is opened read-only without a
// lock file, so not even a journal or a lock appears beside it.
#pragma once

#include "store/database.h"
#include "store/note_file.h"

#include <QString>

namespace talvenor {

// What opening a copy found.
enum class HistoryCopyState {
    Opened,        // a note data file bound to this computer (or to none yet)
    NotANoteFile,  // missing, unreadable, no database, or not exactly a note data file
    NoConfig,      // a note data file without its config row: no password to open it with
    OtherComputer, // a note data file bound to another computer
};

// One copy open for reading. Not copyable; closes its connection when it goes.
class HistoryCopy
{
public:
    HistoryCopy() = default;
    HistoryCopy(const HistoryCopy&) = delete;
    HistoryCopy& operator=(const HistoryCopy&) = delete;

    // Opens the copy at path read-only and reads its config row. machineCode is this
    // computer's code: a copy bound to another one (unless it still carries the initial
    // password, which binds nowhere) is refused, as the load refuses such a data file.
    // Anything but Opened leaves the copy closed; detail, when given, gets the engine's or
    // the system's own words. A copy already open is closed first.
    HistoryCopyState open(const QString& path, const QString& machineCode,
                          QString* detail = nullptr);
    void close();
    bool isOpen() const { return m_connection.isOpen(); }
    // The copy's stored password check (of the password in force that day); empty when closed.
    const QString& passwordCheck() const { return m_passwordCheck; }
    // The copy's project names in list order, and the stored note of one project (see
    // NoteFile); both fail with the kind Closed on a closed copy.
    ProjectNameList projectNames();
    NoteRead readNote(const QString& projectName);

private:
    Connection m_connection;
    QString m_passwordCheck;
};

} // namespace talvenor
