// One connection to a data file over the SQLite C API: opening without ever creating, one
// statement per execute, streamed rows, compaction, online backup and the structural check.
// The connection owns its engine handle and releases it in its destructor.
#pragma once

#include "store/db_result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>
#include <QStringView>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;

namespace talvenor {

// The longest value, and the longest row, any connection reads or writes, in bytes: the
// stored form of the longest note the codec seals (kMaxBoxTextLength characters, hex digits
// and spaces, one byte each) plus 1 MiB for the rest of its row (the project name, at most
// 32,767 characters from the input box, 96 KiB, and the row's header). Anything longer was
// never written by this program.
inline constexpr int kMaxValueBytes = 67108864 + 1048576;

// How long a statement waits for another connection's lock before it fails.
inline constexpr int kDefaultBusyTimeoutMs = 2000;

struct OpenOptions
{
    bool readOnly = false;    // never writes (verification, copies)
    bool withLockFile = true; // keep "<base name>.ldb" beside the file while open
    int busyTimeoutMs = kDefaultBusyTimeoutMs;
    bool mapped = false; // read pages through a memory mapping (whole-file copies, checks)
    // Used by one thread at a time only (as every Connection is, but this one promises it):
    // the engine then takes no lock of its own on each call, which a search of 100,000
    // short notes makes a million times.
    bool unshared = false;
};

// One connection to a data file (journal_mode=DELETE, synchronous=FULL, busy timeout).
// While any Connection with a lock file is open on a file, the lock file of that file
// ("dovex.ldb" for "dovex.dll": the same folder and base name, suffix ".ldb") exists;
// the last one to close removes it.
class Connection
{
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens an existing data file; never creates one. A missing, locked or foreign file
    // (not a database, or a database without tables) leaves the connection closed, and
    // every later call on it fails. An open connection is closed first.
    DbResult open(const QString& dataFilePath, const OpenOptions& options = {});
    // Creates a new, empty database file (0600 on Unix) and opens it; fails when a file
    // of that name exists. For the template generator and tests.
    DbResult create(const QString& dataFilePath, const OpenOptions& options = {});
    // Closes it (no-op when closed): the file may then be copied, replaced or deleted.
    void close();
    bool isOpen() const;
    QString filePath() const;
    // True while the connection is open on the very file its path names now: the file was
    // not replaced under that name (renamed over, deleted) since the open. False when that
    // cannot be told: the caller then opens the path afresh.
    bool stillOnItsFile() const;

    // Runs exactly one statement; text after it (a second statement) is refused, so a
    // value that escaped its quotes could never run a statement of its own. Outside a
    // transaction the change is on disk when this returns.
    DbResult execute(const QString& statement);
    // The same for a statement whose parameters ?1, ?2, ... take values in order. The values
    // never pass through the statement's text: nothing to quote, and a note of many
    // kilobytes is not parsed as part of the statement.
    DbResult execute(const QString& statement, std::initializer_list<QStringView> values);
    // Runs every statement of a trusted script (the schema), in order.
    DbResult executeScript(const QString& script);
    // Rows changed by the last successful execute().
    qint64 changes() const;
    // True while a transaction begun on this connection is open (false when closed).
    bool inTransaction() const;

    // One row of a streamed query: each column's value as the engine holds it (UTF-8),
    // nullopt for Null. The views are valid only during the call that receives them.
    using RowVisitor = std::function<bool(const std::vector<std::optional<QByteArrayView>>& row)>;
    // Runs one query and hands every row to visit, in order, without copying the values;
    // visit returns false to stop early. For readers that look at every note once (a
    // search) and keep none of them.
    DbResult forEachRow(const QString& query, const RowVisitor& visit);
    // The same for a query of two columns, an integer (a rowid) and a text: the integer as
    // the engine holds it (never turned into text and back), the text as a view valid only
    // during the call (nullopt for Null). For reading many short rows fast (the names).
    using IdTextVisitor = std::function<bool(qint64 id, std::optional<QByteArrayView> text)>;
    DbResult forEachIdAndText(const QString& query, const IdTextVisitor& visit);
    // The same for a query of three columns, an integer and two texts (a rowid, a name and
    // a note): for reading every note of 100,000 short ones at the pace of long ones.
    using IdTwoTextsVisitor = std::function<bool(qint64 id, std::optional<QByteArrayView> first,
                                                 std::optional<QByteArrayView> second)>;
    DbResult forEachIdAndTwoTexts(const QString& query, const IdTwoTextsVisitor& visit);

    // Writes a compacted copy of the database to targetPath, which must not exist or be
    // an empty file (VACUUM INTO). The copy is not flushed to disk by this call.
    DbResult compactInto(const QString& targetPath);
    // Writes a consistent page-by-page copy to targetPath through the online backup,
    // which must not exist or be an empty file. The copy is not flushed by this call.
    DbResult backupInto(const QString& targetPath);
    // Runs the engine's full (quick = false) or quick structural check: success when the
    // file is sound.
    DbResult checkIntegrity(bool quick = false);
    // The number of rows of every table, by table name.
    DbResult tableRowCounts(QMap<QString, qint64>& counts);

    sqlite3* handle() const;

private:
    DbResult openWithFlags(const QString& path, const OpenOptions& options, bool create);
    struct Impl;
    std::unique_ptr<Impl> d;
};
} // namespace talvenor
