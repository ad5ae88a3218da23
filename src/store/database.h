// The database engine layer: connections, read-only recordsets, statements and
// transactions over the SQLite C API. The only code in the program that calls SQLite;
// every handle is owned by exactly one object here and released by its destructor.
#pragma once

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

// What kind of failure an engine call or a file step met, taken from the engine's extended
// result code (or the system's error number for a file step). Messages are chosen by kind,
// never by the wording of the engine's text.
enum class DbFailure {
    None,         // no failure
    Busy,         // another connection or program holds the file (busy, locked)
    ReadOnly,     // the file or its folder cannot be written (rights, read-only medium)
    Full,         // the disk, or the file's size limit, is full
    IoError,      // reading or writing the disk failed
    Corrupt,      // the file is damaged, or no database at all
    CantOpen,     // the file (or its journal) cannot be opened or is missing
    TooBig,       // a value is too large for the engine
    Constraint,   // a constraint of the file refused the change
    MissingTable, // the file lacks a table or column a statement names (no note data file)
    Closed,       // the connection is not open
    Other,        // anything else the engine or the system refused
};

// The outcome of an engine call: success, or the kind of failure with the engine's text
// (and its extended result code, 0 when the failure came from elsewhere).
struct [[nodiscard]] DbResult
{
    bool ok = true;
    QString error;
    DbFailure kind = DbFailure::None;
    int engineCode = 0;
    static DbResult success() { return {}; }
    static DbResult failure(DbFailure kind, QString text, int engineCode = 0)
    {
        return {false, std::move(text), kind, engineCode};
    }
    explicit operator bool() const { return ok; }
};

// The kind of failure an engine result code stands for (primary or extended code).
DbFailure failureKindOfEngineCode(int engineCode);
// The kind of failure a system error number stands for (errno on Unix, GetLastError on
// Windows); IoError for anything unknown, also for 0.
DbFailure failureKindOfSystemError(int systemError);
// The kind in plain words for the user, in the program's language (Simplified Chinese):
// "磁盘已满", "数据文件正被其他程序占用", ... Never empty; the empty text for None.
QString dbFailureInWords(DbFailure kind);
// A stable English name of the kind ("Busy", "Full", ...), for test output and details.
const char* dbFailureName(DbFailure kind);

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

// How many Connections with a lock file are open on dataFilePath in this process.
int openConnectionCount(const QString& dataFilePath);
// The lock file that accompanies dataFilePath: same folder and base name, suffix ".ldb".
QString lockFilePathFor(const QString& dataFilePath);
// Removes the lock file of every data file this process has open, for an end of the program
// that runs no destructor (a stale empty lock file would otherwise stay beside the data
// file). The connections stay usable until the process ends; closing them later is fine.
void removeLockFilesForExit();

// A read-only result of one query, positioned on its first row. Rows are read one at a
// time as the recordset moves, and a column that the query only lists (as "select *" lists
// every column) is read from the file only when its value is asked for: listing the
// projects never reads a note, however long. While open it holds the engine's statement:
// the connection may run statements meanwhile (a row may be rewritten while it is read),
// and a recordset that outlives its connection only fails its reads. At the end of the
// rows the statement is released.
class Recordset
{
public:
    Recordset();
    ~Recordset();
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    // Runs query on connection, its parameters ?1, ?2, ... taking values in order (the
    // values never pass through the query's text). On failure the recordset stays closed
    // and is at EOF.
    DbResult open(const QString& query, Connection& connection,
                  std::initializer_list<QStringView> values = {});
    bool isOpen() const;
    // True when there is no current row (empty result, past the last row, or closed).
    bool isEOF() const;
    // True for an empty result and a closed recordset: there was never a current row.
    bool isBOF() const;
    // The current row's column at 0-based position as text; nullopt (a failed read)
    // for Null, a missing column, no current row, or a value the file could not give.
    std::optional<QString> field(int position) const;
    int columnCount() const;
    // Advances to the next row; EOF after the last (also when the engine fails to give
    // the next row). No-op at EOF.
    void moveNext();
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Begins a transaction (BEGIN IMMEDIATE, so a writer never deadlocks halfway); rolls it
// back on destruction unless commit() succeeded.
class TransactionGuard
{
public:
    explicit TransactionGuard(Connection& connection);
    ~TransactionGuard();
    TransactionGuard(const TransactionGuard&) = delete;
    TransactionGuard& operator=(const TransactionGuard&) = delete;
    bool began() const;
    // Commits; on failure the transaction is still open and is rolled back later.
    DbResult commit();

private:
    Connection& m_connection;
    bool m_began = false;
    bool m_done = false;
};

} // namespace talvenor
