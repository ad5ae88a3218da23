// The note data file as the windows use it: every statement they run, one operation each,
// with its values bound (never spliced into a statement's text) and its lookup and write in
// order inside the operation. Each operation says what happened, so a window can act on it.
#pragma once

#include "store/database.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace talvenor {

// What a write found and did.
enum class WriteOutcome {
    Written, // the row was there and holds the new value now
    NoRow,   // the lookup found no row: nothing was written, and that is no failure
    Failed,  // the engine refused the lookup or the write: the file is as it was
};

struct [[nodiscard]] WriteResult
{
    WriteOutcome outcome = WriteOutcome::Failed;
    DbResult status; // the failure's kind and text, for Failed; success otherwise
    bool written() const { return outcome == WriteOutcome::Written; }
};

// What adding a project found and did.
enum class AddOutcome {
    Added,        // a new row holds the project and its first note
    AlreadyThere, // a row of that name exists: nothing was written
    Failed,       // the engine refused: no row was added
};

struct [[nodiscard]] AddResult
{
    AddOutcome outcome = AddOutcome::Failed;
    DbResult status;
};

// The project names in the order the list shows them: table order, a Null name left out,
// ending before the first name that is listed already (the names before it stay).
struct [[nodiscard]] ProjectNameList
{
    QStringList names;
    bool endedAtListedName = false; // a name came again (or was in alreadyListed)
    // Failure when the query could not run (then no names). A row the engine cannot give
    // part way ends the list as its end does (the recordset's rule).
    DbResult status;
};

// The config row as stored; each field nullopt when Null (a read that fails).
struct ConfigRow
{
    std::optional<QString> windowGeometry; // 用户ID: WindowGeometry
    std::optional<QString> passwordCheck;  // 用户密码: PasswordCheck
    std::optional<QString> machineCode;    // 硬件机器码: MachineCode
    std::optional<QString> title;          // 用户说明: the main window's caption
};

struct [[nodiscard]] ConfigRead
{
    std::optional<ConfigRow> row; // nullopt: the table has no row, or the read failed
    DbResult status;
};

// A project's stored note.
struct [[nodiscard]] NoteRead
{
    bool found = false; // a row of that name exists
    QString storedNote; // its note as stored (StorageCipherText); a Null note is empty
    DbResult status;
};

// A window size read back from a WindowGeometry, in twips; each side nullopt when it cannot
// be read (missing, not a number, not above 0, above 1,000,000).
struct StoredWindowSize
{
    std::optional<double> widthTwips;
    std::optional<double> heightTwips;
};

// The WindowGeometry stored for a window of this outer size: ScrambleText of the width and
// height in whole twips (rounded) and the computer name, joined by "●". Stored format: the
// next start reads these bytes back.
QString encodeWindowGeometry(double widthTwips, double heightTwips,
                             const QString& computerNameText);
// The size a stored WindowGeometry holds; only its first two parts are read. Never fails:
// an unreadable value gives no sides.
StoredWindowSize decodeWindowGeometry(const QString& windowGeometry);

// The operations on one open connection. A NoteFile only borrows the connection (which
// must outlive it) and keeps nothing else, so a window may make one for each call. On a
// closed connection every operation fails with the kind Closed. A write runs its lookup and
// its write in one transaction of its own (or inside the caller's, when one is open), so
// nothing can come between them.
class NoteFile
{
public:
    explicit NoteFile(Connection& connection);

    // The config row (the first row of the config table, as the load reads it).
    ConfigRead readConfig();
    // Stores the main window's caption in the config row keyed "10086": NoRow when that
    // row is missing (then nothing is written).
    WriteResult storeTitle(const QString& title);
    // Stores a WindowGeometry (see encodeWindowGeometry) in the config row keyed "10086":
    // NoRow when that row is missing.
    WriteResult storeWindowGeometry(const QString& windowGeometry);

    // The project names, in the order the list shows them (see ProjectNameList); a name
    // in alreadyListed ends the list as a repeated one does.
    ProjectNameList projectNames(const QSet<QString>& alreadyListed = {});
    // The note of the first row (in table order) named projectName.
    NoteRead readNote(const QString& projectName);

    // Saves a sealed note into the row of projectName: lookup, then update. A save never
    // creates a row, so a deleted project stays deleted (NoRow). Of several rows with that
    // name only the first (the one readNote reads) is written: the others keep their notes.
    // storageCipherText must already be sealed; it is stored as given.
    WriteResult saveNote(const QString& projectName, const QString& storageCipherText);
    // Adds a project with its sealed first note: lookup by name, insert only when no row
    // has that name (AlreadyThere otherwise, and nothing is written).
    AddResult addProject(const QString& projectName, const QString& sealedFirstNote);
    // Deletes a project: lookup, then delete of every row of that name. NoRow when none
    // had it. No other row is ever touched, whatever the name holds.
    WriteResult deleteProject(const QString& projectName);

    // Adds the index every lookup by name uses, when the file lacks it. The file stays
    // valid without it; a failure changes nothing.
    DbResult ensureProjectNameIndex();

private:
    WriteResult updateConfigField(const QString& statement, const QString& value);
    Connection& m_connection;
};

// Saves a sealed note into the row of projectName as NoteFile::saveNote does, through a
// connection of its own to the data file at dataFilePath, opened here and closed before it
// returns: for a write on a thread other than the window's. Failed, with the open's kind,
// when the file cannot be opened; NoRow when the project has no row (nothing written).
WriteResult saveNoteInFile(const QString& dataFilePath, const QString& projectName,
                           const QString& storageCipherText);

} // namespace talvenor
