// The engine layer's shared helpers: failures as results, one-statement preparation, value
// binding, and the per-thread task of the column authorizer.
#include "store/engine_detail.h"

#include <QDir>
#include <QFile>

namespace talvenor::enginedetail {

namespace {

// Set only by ColumnReadsScope. While it is null the authorizer allows every access. Because it is
// per thread, a scope on one thread never changes what another thread's connection does.
thread_local const ColumnReads* t_columnReads = nullptr;

} // namespace

// On Windows the separators become backslashes and the text is UTF-8. Elsewhere Qt's local
// file-name encoding is used.
QByteArray enginePath(const QString& path)
{
#ifdef _WIN32
    return QDir::toNativeSeparators(path).toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

// With no connection there is no message to fetch, so the code and text fall back to SQLITE_NOMEM
// and fixed words. The text reads "what: message", e.g. "prepare: no such table: x".
DbResult engineFailure(sqlite3* db, const char* what, bool preparing)
{
    const int code = db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM;
    const char* message = db ? sqlite3_errmsg(db) : "out of memory";
    // Only a prepare refused with plain SQLITE_ERROR becomes MissingTable; the same code from a
    // step maps to Other.
    const DbFailure kind =
        preparing && code == SQLITE_ERROR ? DbFailure::MissingTable : failureKindOfEngineCode(code);
    return DbResult::failure(
        kind, QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromUtf8(message)), code);
}

// sqlite3_errstr gives the engine's fixed wording for rc, since no connection holds a message.
DbResult engineFailureOfCode(int rc, const char* what)
{
    return DbResult::failure(
        failureKindOfEngineCode(rc),
        QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromUtf8(sqlite3_errstr(rc))),
        rc);
}

DbResult closedConnection()
{
    return DbResult::failure(DbFailure::Closed, QStringLiteral("the connection is closed"));
}

// SQLITE_STATIC lets the engine keep pointers into utf8's buffers, so utf8 must stay unchanged
// while the statement runs. Parameter 1 takes utf8[0].
DbResult bindValues(sqlite3* db, sqlite3_stmt* stmt, const std::vector<QByteArray>& utf8)
{
    if (sqlite3_bind_parameter_count(stmt) != int(utf8.size()))
        return DbResult::failure(DbFailure::Other,
                                 QStringLiteral("the statement takes another number of values"));
    int index = 1;
    for (const QByteArray& value : utf8) {
        const int rc =
            sqlite3_bind_text(stmt, index++, value.constData(), int(value.size()), SQLITE_STATIC);
        if (rc != SQLITE_OK)
            return engineFailure(db, "bind");
    }
    return DbResult::success();
}

std::vector<QByteArray> utf8Values(std::initializer_list<QStringView> values)
{
    std::vector<QByteArray> utf8;
    utf8.reserve(values.size());
    for (QStringView value : values)
        utf8.push_back(value.toUtf8());
    return utf8;
}

DbResult prepareOne(sqlite3* db, const QByteArray& sql, StmtHandle& stmt, bool& rest)
{
    if (sql.contains('\0'))
        return DbResult::failure(DbFailure::Other,
                                 QStringLiteral("the statement holds a NUL character"));
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.constData(), static_cast<int>(sql.size()), &raw, &tail);
    // stmt takes the handle at once, so it is finalized on every later return, and any statement
    // it held before is released.
    stmt.reset(raw);
    if (rc != SQLITE_OK)
        return engineFailure(db, "prepare", true);
    // Text holding only blanks or comments prepares with SQLITE_OK but yields no statement.
    if (!stmt)
        return DbResult::failure(DbFailure::Other, QStringLiteral("empty statement"));
    rest = false;
    const char* end = sql.constData() + sql.size();
    // The rest is prepared only to see whether it holds a statement, and the guard finalizes it at
    // once. Text the engine refuses also counts, so "select 1; junk" sets rest.
    if (tail && tail < end) {
        sqlite3_stmt* next = nullptr;
        rc = sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &next, nullptr);
        StmtHandle guard(next);
        rest = rc != SQLITE_OK || next != nullptr;
    }
    return DbResult::success();
}

DbResult runToEnd(sqlite3* db, sqlite3_stmt* stmt)
{
    int rc;
    // Rows are thrown away; ending on anything but DONE reports the connection's last error.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        return engineFailure(db, "step");
    return DbResult::success();
}

// Table and database names are ignored, so same-named columns of different tables share one count
// and one deferral.
int authorizeColumnRead(void*, int action, const char*, const char* column, const char*,
                        const char*)
{
    const ColumnReads* reads = t_columnReads;
    if (action != SQLITE_READ || !reads || !column)
        return SQLITE_OK;
    const QByteArray name(column);
    if (reads->counts)
        ++(*reads->counts)[name];
    if (reads->deferred && reads->deferred->count(name))
        return SQLITE_IGNORE; // the engine reads Null instead, and never fetches the value
    return SQLITE_OK;
}

// Only the address of reads is kept, so reads must outlive the scope. The destructor resets to
// null rather than to an outer task.
ColumnReadsScope::ColumnReadsScope(const ColumnReads& reads)
{
    t_columnReads = &reads;
}

ColumnReadsScope::~ColumnReadsScope()
{
    t_columnReads = nullptr;
}

} // namespace talvenor::enginedetail
