// Helpers shared by the engine layer's own files (connection, recordset, lock files): the
// handles that release engine objects, engine failures as results, one-statement preparation,
// value binding, and the authorizer that lets a recordset leave listed columns unread.
// Not for use outside src/store's engine files.
#pragma once

#include "store/db_result.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <sqlite3.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace talvenor::enginedetail {

struct DbCloser
{
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbHandle = std::unique_ptr<sqlite3, DbCloser>;

struct StmtFinalizer
{
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StmtHandle = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

struct BackupFinisher
{
    void operator()(sqlite3_backup* b) const { sqlite3_backup_finish(b); }
};
using BackupHandle = std::unique_ptr<sqlite3_backup, BackupFinisher>;

// path in the form the engine's open takes (the file system's encoding; UTF-8 on Windows).
QByteArray enginePath(const QString& path);

// The failure the engine reported last on db, with its kind from the extended result code.
// A prepare refused with the plain error code names a table or column the file lacks: every
// statement we prepare is fixed text that the schema accepts.
DbResult engineFailure(sqlite3* db, const char* what, bool preparing = false);
// The failure that result code rc stands for, when no connection holds the message.
DbResult engineFailureOfCode(int rc, const char* what);
// The failure of a call on a connection that is not open.
DbResult closedConnection();

// Binds values to stmt's parameters ?1, ?2, ... in order, from utf8 (which must outlive
// the statement's run: the engine takes no copy).
DbResult bindValues(sqlite3* db, sqlite3_stmt* stmt, const std::vector<QByteArray>& utf8);
// values as UTF-8, in order, for bindValues.
std::vector<QByteArray> utf8Values(std::initializer_list<QStringView> values);

// Prepares the first statement of sql, and reports in `rest` whether anything but
// blanks and comments follows it.
DbResult prepareOne(sqlite3* db, const QByteArray& sql, StmtHandle& stmt, bool& rest);
// Steps stmt to its end, ignoring result rows.
DbResult runToEnd(sqlite3* db, sqlite3_stmt* stmt);

// What the authorizer does while a recordset prepares its statements: count how often
// each column is read (a column read once in "select *" is only listed, never tested), or
// have the columns named in `deferred` read as Null without touching the file. Outside a
// recordset's preparation it allows everything. Per thread, so a connection on another
// thread (the start-time backup) is never affected.
struct ColumnReads
{
    std::map<QByteArray, int>* counts = nullptr;
    const std::set<QByteArray>* deferred = nullptr;
};

// The authorizer every connection installs for its life (sqlite3_set_authorizer): it does
// what the thread's current ColumnReadsScope asks, and allows everything outside one.
int authorizeColumnRead(void*, int action, const char*, const char* column, const char*,
                        const char*);

// Sets the authorizer's task on this thread for the life of the guard.
class ColumnReadsScope
{
public:
    explicit ColumnReadsScope(const ColumnReads& reads);
    ~ColumnReadsScope();
    ColumnReadsScope(const ColumnReadsScope&) = delete;
    ColumnReadsScope& operator=(const ColumnReadsScope&) = delete;
};

// The key of dataFilePath's lock file in the registry: its absolute, clean path.
QString lockKeyFor(const QString& dataFilePath);
// Counts one more connection holding the lock file key; the first makes the file (taking over
// one a crashed run left).
void acquireLockFile(const QString& key);
// Counts one connection less; the last removes the lock file.
void releaseLockFile(const QString& key);

} // namespace talvenor::enginedetail
