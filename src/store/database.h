// The database engine layer: connections, read-only recordsets, statements and
// transactions over the SQLite C API. The only code in the program that calls SQLite.
#pragma once

#include <QString>
#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace talvenor {

// The outcome of an engine call: success, or the engine's error text.
struct [[nodiscard]] DbResult {
    bool ok = true;
    QString error;
    static DbResult success() { return {}; }
    static DbResult failure(QString text) { return {false, std::move(text)}; }
    explicit operator bool() const { return ok; }
};

// One connection to a data file (journal_mode=DELETE, synchronous=FULL, busy timeout).
// While any connection to a file is open, the lock file "dovex.ldb" exists beside it.
class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens an existing data file (never creates one). A missing, locked or foreign file
    // leaves the connection closed, and every later call on it fails.
    DbResult open(const QString& dataFilePath);
    // Closes it (no-op when closed): the file may then be copied, replaced or deleted.
    void close();
    bool isOpen() const;
    // Runs one statement; its change is on disk when this returns (outside a transaction).
    DbResult execute(const QString& statement);
    sqlite3* handle() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// A read-only, forward-moving result of one query, positioned on its first row.
class Recordset {
public:
    Recordset();
    ~Recordset();
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    // Runs query on connection. On failure the recordset stays closed and is at EOF.
    DbResult open(const QString& query, Connection& connection);
    // True when there is no current row (empty result, past the last row, or closed).
    bool isEOF() const;
    bool isBOF() const;
    // The current row's column at 0-based position as text; nullopt (a failed read)
    // for Null, a missing column, or no current row.
    std::optional<QString> field(int position) const;
    void moveNext();
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Begins a transaction; rolls it back on destruction unless commit() succeeded.
class TransactionGuard {
public:
    explicit TransactionGuard(Connection& connection);
    ~TransactionGuard();
    TransactionGuard(const TransactionGuard&) = delete;
    TransactionGuard& operator=(const TransactionGuard&) = delete;
    bool began() const;
    DbResult commit();

private:
    Connection& m_connection;
    bool m_began = false;
    bool m_done = false;
};

} // namespace talvenor
