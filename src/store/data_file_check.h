// A look at a data file that changes nothing: is it a sound note data file (a regular file,
// exactly the note schema, and when asked a sound structure), and does it still hold only the
// template's rows.
#pragma once

#include <QByteArray>
#include <QString>

namespace talvenor {

// What a look at the data file found. Anything but Sound means the file cannot be used as a
// note data file; it is then never written to, and never copied over a backup.
enum class DataFileState {
    Sound,        // a database with both note tables (and, when checked, sound structure)
    Missing,      // nothing of that name
    NotAFile,     // a folder or another entry that is no regular file
    Link,         // a symbolic link: never followed, never replaced
    Unreadable,   // it cannot be opened (rights, locked by another program)
    NotADatabase, // no database at all: empty, random or truncated bytes
    // A database that is not exactly a note data file: another schema (tables, columns,
    // indexes, or any trigger, view or virtual table), or, when checked, a value longer
    // than this program ever writes.
    ForeignTables,
    Damaged, // the engine's structural check failed
};

struct DataFileCheck
{
    DataFileState state = DataFileState::Sound;
    QString detail; // the engine's or the system's own words, for the curious; may be empty
    bool sound() const { return state == DataFileState::Sound; }
};

// Looks at the data file at path without changing it (read-only, no lock file): a regular
// file (a symbolic link is refused, not followed) holding a database whose schema is
// exactly a note data file's. With checkStructure the engine's quick structural check runs
// too, and every value is read once against the length limit; both read every page.
DataFileCheck inspectDataFile(const QString& path, bool checkStructure);

// True only when the record table of dataFile holds exactly the rows of the template data
// file templateBytes (the same names and stored notes, Null alike, in the same order): a
// data file nobody has written a note into. False when either cannot be read.
bool recordsMatchTemplate(const QString& dataFile, const QByteArray& templateBytes);
} // namespace talvenor
