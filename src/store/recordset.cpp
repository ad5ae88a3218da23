// Recordset: a read-only query result read row by row, whose only listed columns are left
// unread (read as Null by the engine) until their value is asked for.
#include "store/recordset.h"

#include "store/engine_detail.h"

#include <sqlite3.h>

#include <cstring>
#include <map>
#include <set>

namespace talvenor {

using namespace enginedetail;

// The recordset reads through a statement prepared from its query text in which every
// column that the query only lists, and that nobody has asked for yet, is read as Null:
// stepping it never fetches those values. When such a column is asked for, a statement
// that reads it too takes over at the same row.
struct Recordset::Impl
{
    sqlite3* db = nullptr;
    QByteArray sql;
    std::vector<QByteArray> values; // the query's parameters, as bound (UTF-8)
    StmtHandle stmt;
    std::vector<QByteArray> names; // result column names
    std::vector<bool> deferred;    // per result column: read as Null by stmt
    qint64 row = 0;
    int columns = 0;
    bool open = false;
    bool atEnd = true;
    bool empty = true;

    // Steps the statement: true on a row. At the end, or on an error, the statement is
    // released and the recordset is at EOF.
    bool step()
    {
        if (sqlite3_step(stmt.get()) == SQLITE_ROW)
            return true;
        atEnd = true;
        stmt.reset();
        return false;
    }

    static bool sameValue(sqlite3_stmt* a, sqlite3_stmt* b, int column)
    {
        const int type = sqlite3_column_type(a, column);
        if (type != sqlite3_column_type(b, column))
            return false;
        if (type == SQLITE_NULL)
            return true;
        const void* x = sqlite3_column_blob(a, column);
        const int nx = sqlite3_column_bytes(a, column);
        const void* y = sqlite3_column_blob(b, column);
        const int ny = sqlite3_column_bytes(b, column);
        return nx == ny && (nx == 0 || std::memcmp(x, y, size_t(nx)) == 0);
    }

    // True when next's current row has stmt's values in every column stmt read.
    bool sameRow(sqlite3_stmt* next) const
    {
        for (int c = 0; c < columns; ++c)
            if (!deferred[size_t(c)] && !sameValue(stmt.get(), next, c))
                return false;
        return true;
    }

    // Prepares the query with the columns in deferredNames read as Null.
    StmtHandle prepare(const std::set<QByteArray>& deferredNames) const
    {
        const ColumnReads deferring{nullptr, &deferredNames};
        const ColumnReadsScope scope(deferring);
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &raw, nullptr) != SQLITE_OK ||
            !raw || sqlite3_column_count(raw) != columns) {
            sqlite3_finalize(raw);
            return {};
        }
        StmtHandle prepared(raw);
        if (!bindValues(db, raw, values))
            return {};
        return prepared;
    }

    // Makes column readable from the current row on. The new statement visits the rows in
    // the same order; should it not, the first row with the same read values is taken.
    // False (nothing changes) when the query cannot be prepared again or no row matches.
    bool undefer(int column)
    {
        if (!db || !stmt)
            return false;
        std::set<QByteArray> stillDeferred;
        for (int c = 0; c < columns; ++c)
            if (deferred[size_t(c)] && c != column)
                stillDeferred.insert(names[size_t(c)]);
        StmtHandle next = prepare(stillDeferred);
        if (!next)
            return false;
        bool found = true;
        for (qint64 i = 0; i <= row && found; ++i)
            found = sqlite3_step(next.get()) == SQLITE_ROW;
        if (!found || !sameRow(next.get())) {
            sqlite3_reset(next.get());
            found = false;
            while (!found && sqlite3_step(next.get()) == SQLITE_ROW)
                found = sameRow(next.get());
        }
        if (!found)
            return false;
        stmt = std::move(next);
        for (int c = 0; c < columns; ++c)
            deferred[size_t(c)] = stillDeferred.count(names[size_t(c)]) > 0;
        return true;
    }
};

Recordset::Recordset() : d(std::make_unique<Impl>()) {}
Recordset::~Recordset() = default;

DbResult Recordset::open(const QString& query, Connection& connection,
                         std::initializer_list<QStringView> values)
{
    close();
    sqlite3* db = connection.handle();
    if (!db)
        return closedConnection();
    const QByteArray sql = query.toUtf8();
    // Kept for the recordset's life: a statement prepared again to read a listed column
    // takes the same values.
    std::vector<QByteArray> utf8 = utf8Values(values);

    // Prepared once to learn the result columns and how often each column is read.
    std::map<QByteArray, int> reads;
    StmtHandle probe;
    {
        const ColumnReads counting{&reads, nullptr};
        const ColumnReadsScope scope(counting);
        bool rest = false;
        DbResult r = prepareOne(db, sql, probe, rest);
        if (!r)
            return r;
        if (rest)
            return DbResult::failure(DbFailure::Other, QStringLiteral("more than one statement"));
    }
    if (DbResult bound = bindValues(db, probe.get(), utf8); !bound)
        return bound;
    const int columns = sqlite3_column_count(probe.get());
    std::vector<QByteArray> names(static_cast<size_t>(columns));
    std::map<QByteArray, int> resultNames;
    for (int c = 0; c < columns; ++c) {
        if (const char* name = sqlite3_column_name(probe.get(), c))
            names[size_t(c)] = QByteArray(name);
        ++resultNames[names[size_t(c)]];
    }
    // A result column whose column is read only once is only listed (a "select *" column
    // that no condition tests): it is left unread until asked for.
    std::set<QByteArray> deferredNames;
    for (int c = 0; c < columns; ++c) {
        const QByteArray& name = names[size_t(c)];
        const auto read = reads.find(name);
        if (!name.isEmpty() && read != reads.end() && read->second == 1 && resultNames[name] == 1)
            deferredNames.insert(name);
    }

    Impl& s = *d;
    s.db = db;
    s.sql = sql;
    s.values = std::move(utf8);
    s.columns = columns;
    s.names = std::move(names);
    s.deferred.assign(size_t(columns), false);
    s.row = 0;
    StmtHandle lazy = deferredNames.empty() ? StmtHandle() : s.prepare(deferredNames);
    if (lazy) {
        s.stmt = std::move(lazy);
        for (int c = 0; c < columns; ++c)
            s.deferred[size_t(c)] = deferredNames.count(s.names[size_t(c)]) > 0;
    } else {
        s.stmt = std::move(probe);
    }
    const int rc = sqlite3_step(s.stmt.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        DbResult failure = engineFailure(db, "query");
        close();
        return failure;
    }
    s.open = true;
    s.empty = rc == SQLITE_DONE;
    s.atEnd = s.empty;
    if (s.atEnd)
        s.stmt.reset();
    return DbResult::success();
}

bool Recordset::isOpen() const
{
    return d->open;
}

bool Recordset::isEOF() const
{
    return !d->open || d->atEnd;
}

bool Recordset::isBOF() const
{
    return !d->open || d->empty;
}

std::optional<QString> Recordset::field(int position) const
{
    if (isEOF() || position < 0 || position >= d->columns)
        return std::nullopt;
    if (d->deferred[size_t(position)] && !d->undefer(position))
        return std::nullopt;
    sqlite3_stmt* stmt = d->stmt.get();
    if (sqlite3_column_type(stmt, position) == SQLITE_NULL)
        return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, position));
    const int bytes = sqlite3_column_bytes(stmt, position);
    if (!text)
        return bytes == 0 ? std::optional<QString>(QString()) : std::nullopt; // out of memory
    return QString::fromUtf8(text, bytes);
}

int Recordset::columnCount() const
{
    return d->open ? d->columns : 0;
}

void Recordset::moveNext()
{
    if (isEOF())
        return;
    if (d->step())
        ++d->row;
}

void Recordset::close()
{
    d->stmt.reset();
    d->names.clear();
    d->deferred.clear();
    d->db = nullptr;
    d->sql.clear();
    d->values.clear();
    d->columns = 0;
    d->row = 0;
    d->open = false;
    d->atEnd = true;
    d->empty = true;
}
} // namespace talvenor
