// Re-keying a data file: every note opened under the old passphrase and sealed under the
// new one, and the config row given the new password check and machine binding, all in
// one transaction, so the stored check and the key of the notes never disagree.
#pragma once

#include "store/database.h"

#include <QString>
#include <functional>

namespace talvenor {

struct RekeyRequest
{
    QString oldPassphrase;    // the RecordPassphrase the notes are sealed under now
    QString newPassphrase;    // the RecordPassphrase they are sealed under afterwards
    QString newPasswordCheck; // stored in the config row (E6)
    QString machineCode;      // stored in the config row (E6): this computer's
    // The PasswordCheck the config row must still hold, or empty to take it as it is. A
    // data file whose stored check changed since the password was verified is left alone:
    // its notes may be sealed under another key.
    QString expectedPasswordCheck;
};

struct [[nodiscard]] RekeyResult
{
    enum class Failure {
        None,
        Engine,       // a statement or the commit failed (error holds the engine's text)
        CheckChanged, // the config row is missing or holds another check than expected
        NoteTooLong,  // project's note cannot be sealed: its stored form would be too long
    };
    Failure failure = Failure::None;
    QString error;                         // the engine's text, for Engine
    DbFailure errorKind = DbFailure::None; // what kind of failure, for Engine
    QString project;                       // the project being converted when it failed
    int converted = 0;                     // rows written; 0 when nothing changed
    bool configRowWritten = false;
    bool ok() const { return failure == Failure::None; }
};

// Called on the caller's thread with each project's name as its note is written, in table
// order.
using RekeyProgress = std::function<void(const QString& projectName)>;

// Re-keys the data file open on connection (which must not be in a transaction): E6 on the
// config row, then every row of the record table in table order (a row without a project
// name too), opened with oldPassphrase and sealed with newPassphrase, written to that row by
// its rowid, and one commit. Every statement must change exactly one row. The plain text of
// a note lives only in memory between opening and sealing.
// - A data file without the config row is refused as CheckChanged: the new check could not
//   be stored.
// - A note the codec cannot open (no hex digits, or not whole blocks) is sealed as it is
//   stored, so opening it later shows that stored text; an empty note stays empty and a
//   Null note stays Null.
// - Rows that share a project name are each given their own converted note.
// - A note that cannot be sealed (its stored form would pass the codec's limit) is never
//   written as plain text: the whole change is refused.
// On any failure the transaction is rolled back and the data file is as it was.
RekeyResult ReencryptAllRecords(Connection& connection, const RekeyRequest& request,
                                const RekeyProgress& progress = {});

} // namespace talvenor
