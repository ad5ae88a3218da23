// Data files for tests, built through the store layer: a config row and projects whose
// notes are sealed under a password, and readers of what a file holds afterwards.
#pragma once

#include "store/database.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace talvenor::fakes {

struct StoredProject
{
    QString name;
    std::optional<QString> note; // plain text, sealed on writing; nullopt stores Null
    bool raw = false;            // store note as it is, unsealed (a damaged record)
};

struct DataFileSpec
{
    QString password = QStringLiteral("secret77"); // its PasswordCheck is stored
    std::optional<QString> machineCode;            // the computer the file is bound to
    std::optional<QString> title = QStringLiteral("测试记事本");
    std::optional<QString> geometry; // stored WindowGeometry (scrambled)
    bool withConfigRow = true;
    QList<StoredProject> projects;
};

// Creates a new data file at path (it must not exist).
DbResult writeDataFile(const QString& path, const DataFileSpec& spec);

using Rows = std::vector<std::pair<QString, QString>>; // (project name, stored note)
// A new note database at path whose notes are stored as given (no sealing): the schema, a
// fixed config row, and rows. A step that fails fails the running test.
void makeNoteDatabase(const QString& path, const Rows& rows);
// Every row of the record table, in table order ("<null>" for Null); empty when the file
// does not open.
Rows readRows(const QString& path);

// The stored form of plain under password; throws std::logic_error when it cannot be
// sealed (a broken test set-up, never a stored note).
QString sealNote(const QString& plain, const QString& password);
// The plain text of a stored form under password, or, as the window shows a record that
// does not open, the stored text itself.
QString openNote(const QString& stored, const QString& password);

// The stored note (column 记录) of the first row named name; nullopt when there is no such
// row or the value is Null.
std::optional<QString> storedRecord(const QString& dataFile, const QString& name);
// The stored notes of every row named name, in table order (nullopt for a Null note).
QList<std::optional<QString>> storedRecords(const QString& dataFile, const QString& name);
bool hasProjectRow(const QString& dataFile, const QString& name);
// Every project name in table order.
QStringList storedProjectNames(const QString& dataFile);
// A field of the config row by position; nullopt for Null or no row.
std::optional<QString> storedConfigField(const QString& dataFile, int position);
// Every (name, stored note) of a file in table order, then its config row's five fields
// ("<null>" for Null), for comparing two files.
QStringList contentOf(const QString& dataFile);
// Adds a project named name whose note is bytes letters long, written past the engine
// layer (whose connections refuse a value longer than kMaxValueBytes): a file this program
// could never have written. False when the file cannot be written.
bool insertOversizedNote(const QString& dataFile, const QString& name, qint64 bytes);
// Runs one statement on the file from a connection of its own (to break a table, say).
DbResult executeOn(const QString& dataFile, const QString& statement);

} // namespace talvenor::fakes
