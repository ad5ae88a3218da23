// The engine layer over the SQLite C API: opening without ever creating, one statement per
// execute, recordsets that read a listed column only when asked, the lock file beside an open data
// file, compaction, online backup and the structural check.
#include "store/database.h"

#include "crypto/record_codec.h"
#include "store/file_util.h"
#include "store/statements.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace talvenor {

static_assert(kMaxValueBytes == kMaxBoxTextLength + 1048576,
              "the longest value is the longest stored note and room for its row");

namespace {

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

QByteArray enginePath(const QString& path)
{
#ifdef _WIN32
    return QDir::toNativeSeparators(path).toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

// The failure the engine reported last on db, with its kind from the extended result code.
// A prepare refused with the plain error code names a table or column the file lacks: every
// statement we prepare is fixed text that the schema accepts.
DbResult engineFailure(sqlite3* db, const char* what, bool preparing = false)
{
    const int code = db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM;
    const char* message = db ? sqlite3_errmsg(db) : "out of memory";
    const DbFailure kind =
        preparing && code == SQLITE_ERROR ? DbFailure::MissingTable : failureKindOfEngineCode(code);
    return DbResult::failure(
        kind, QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromUtf8(message)), code);
}

// The failure that result code rc stands for, when no connection holds the message.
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

// Binds values to stmt's parameters ?1, ?2, ... in order, from utf8 (which must outlive
// the statement's run: the engine takes no copy).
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

// Prepares the first statement of sql, and reports in `rest` whether anything but
// blanks and comments follows it.
DbResult prepareOne(sqlite3* db, const QByteArray& sql, StmtHandle& stmt, bool& rest)
{
    if (sql.contains('\0'))
        return DbResult::failure(DbFailure::Other,
                                 QStringLiteral("the statement holds a NUL character"));
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.constData(), static_cast<int>(sql.size()), &raw, &tail);
    stmt.reset(raw);
    if (rc != SQLITE_OK)
        return engineFailure(db, "prepare", true);
    if (!stmt)
        return DbResult::failure(DbFailure::Other, QStringLiteral("empty statement"));
    rest = false;
    const char* end = sql.constData() + sql.size();
    if (tail && tail < end) {
        sqlite3_stmt* next = nullptr;
        rc = sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &next, nullptr);
        StmtHandle guard(next);
        rest = rc != SQLITE_OK || next != nullptr;
    }
    return DbResult::success();
}

// Steps stmt to its end, ignoring result rows.
DbResult runToEnd(sqlite3* db, sqlite3_stmt* stmt)
{
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        return engineFailure(db, "step");
    return DbResult::success();
}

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
thread_local const ColumnReads* t_columnReads = nullptr;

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

// Sets the authorizer's task for the life of the guard.
class ColumnReadsScope
{
public:
    explicit ColumnReadsScope(const ColumnReads& reads) { t_columnReads = &reads; }
    ~ColumnReadsScope() { t_columnReads = nullptr; }
    ColumnReadsScope(const ColumnReadsScope&) = delete;
    ColumnReadsScope& operator=(const ColumnReadsScope&) = delete;
};

// Lock-file reference counts per lock-file path, shared by every Connection of the process.
std::mutex g_lockMutex;
std::map<QString, int>& lockCounts()
{
    static std::map<QString, int> counts;
    return counts;
}

QString lockKeyFor(const QString& dataFilePath)
{
    return QDir::cleanPath(QFileInfo(lockFilePathFor(dataFilePath)).absoluteFilePath());
}

void acquireLockFile(const QString& key)
{
    std::lock_guard<std::mutex> lock(g_lockMutex);
    int& count = lockCounts()[key];
    // A lock file left by a crashed run is taken over, and removed at the last close.
    if (count == 0)
        fileutil::touchFile(key);
    ++count;
}

void releaseLockFile(const QString& key)
{
    std::lock_guard<std::mutex> lock(g_lockMutex);
    auto it = lockCounts().find(key);
    if (it == lockCounts().end())
        return;
    if (--it->second <= 0) {
        lockCounts().erase(it);
        fileutil::removeFile(key);
    }
}

} // namespace

QString lockFilePathFor(const QString& dataFilePath)
{
    QFileInfo info(dataFilePath);
    return QDir(info.path()).filePath(info.completeBaseName() + QStringLiteral(".ldb"));
}

void removeLockFilesForExit()
{
    std::lock_guard<std::mutex> lock(g_lockMutex);
    for (const auto& held : lockCounts())
        fileutil::removeFile(held.first);
    lockCounts().clear();
}

int openConnectionCount(const QString& dataFilePath)
{
    const QString key = lockKeyFor(dataFilePath);
    std::lock_guard<std::mutex> lock(g_lockMutex);
    auto it = lockCounts().find(key);
    return it == lockCounts().end() ? 0 : it->second;
}

// ---------------------------------------------------------------- Connection

struct Connection::Impl
{
    DbHandle db;
    QString path;
    QString lockKey; // non-empty while this connection holds a lock-file reference
    qint64 changes = 0;
};

Connection::Connection() : d(std::make_unique<Impl>()) {}

Connection::~Connection()
{
    close();
}

DbResult Connection::open(const QString& dataFilePath, const OpenOptions& options)
{
    return openWithFlags(dataFilePath, options, false);
}

DbResult Connection::create(const QString& dataFilePath, const OpenOptions& options)
{
    close();
    // Created here first, so the file has owner-only rights and an existing one is refused.
    if (!fileutil::createNewFile(dataFilePath))
        return fileutil::lastFileFailure(QStringLiteral("cannot create %1").arg(dataFilePath));
    DbResult r = openWithFlags(dataFilePath, options, true);
    if (!r)
        fileutil::removeFile(dataFilePath);
    return r;
}

DbResult Connection::openWithFlags(const QString& path, const OpenOptions& options, bool isNew)
{
    close();
    if (path.isEmpty())
        return DbResult::failure(DbFailure::CantOpen, QStringLiteral("no data file"));
    // Never SQLITE_OPEN_CREATE: a missing data file must stay missing.
    const int flags =
        (options.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_FULLMUTEX;
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(enginePath(path).constData(), &raw, flags, nullptr);
    DbHandle db(raw);
    if (rc != SQLITE_OK)
        return raw ? engineFailure(raw, "open") : engineFailureOfCode(rc, "open");
    sqlite3_extended_result_codes(db.get(), 1);
    sqlite3_busy_timeout(db.get(), options.busyTimeoutMs);
    // A data file is input like any other. Defensive: no statement may corrupt the file on
    // purpose (writing the schema, turning the journal off). Untrusted schema: a trigger or
    // view in the file may not call functions with side effects or reach virtual tables. No
    // value, and no row, may be longer than a note can be: a file with a value of a
    // gigabyte is refused at the read instead of filling the memory.
    int defensive = 0;
    int trusted = 1;
    if (sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, &defensive) != SQLITE_OK ||
        sqlite3_db_config(db.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &trusted) != SQLITE_OK ||
        defensive != 1 || trusted != 0)
        return DbResult::failure(DbFailure::Other,
                                 QStringLiteral("open: the engine refused its safe settings"));
    sqlite3_limit(db.get(), SQLITE_LIMIT_LENGTH, kMaxValueBytes);
    // Installed once for the connection's life: setting an authorizer later would expire
    // every prepared statement, and a recordset's would be prepared again without it.
    sqlite3_set_authorizer(db.get(), &authorizeColumnRead, nullptr);

    // Reading the schema proves the file is a database and not locked by a writer; a
    // zero-byte or foreign file has no tables and is not taken for a data file.
    {
        StmtHandle stmt;
        bool rest = false;
        DbResult r = prepareOne(
            db.get(), QByteArrayLiteral("SELECT count(*) FROM sqlite_master WHERE type='table'"),
            stmt, rest);
        if (!r)
            return r;
        rc = sqlite3_step(stmt.get());
        if (rc != SQLITE_ROW)
            return engineFailure(db.get(), "open");
        if (!isNew && sqlite3_column_int64(stmt.get(), 0) == 0)
            return DbResult::failure(DbFailure::MissingTable,
                                     QStringLiteral("%1 holds no tables").arg(path));
    }
    if (options.mapped) {
        // Copies and checks read every page once: through a read-only mapping rather than
        // one read call per page.
        sqlite3_exec(db.get(), "PRAGMA mmap_size=1073741824;", nullptr, nullptr, nullptr);
    }
    if (!options.readOnly) {
        // At rest the data file is one complete file; a commit survives a power cut. A
        // transaction that rewrites every note spills its changes to the file (one more
        // flush each time) only past 32 MB of changed pages.
        const char* pragmas =
            "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; PRAGMA cache_size=-32768;";
        if (sqlite3_exec(db.get(), pragmas, nullptr, nullptr, nullptr) != SQLITE_OK)
            return engineFailure(db.get(), "open");
    }
    d->db = std::move(db);
    d->path = path;
    d->changes = 0;
    if (options.withLockFile) {
        d->lockKey = lockKeyFor(path);
        acquireLockFile(d->lockKey);
    }
    return DbResult::success();
}

void Connection::close()
{
    if (!d->db)
        return;
    d->db.reset();
    if (!d->lockKey.isEmpty()) {
        releaseLockFile(d->lockKey);
        d->lockKey.clear();
    }
    d->path.clear();
}

bool Connection::isOpen() const
{
    return d->db != nullptr;
}

QString Connection::filePath() const
{
    return d->path;
}

sqlite3* Connection::handle() const
{
    return d->db.get();
}

qint64 Connection::changes() const
{
    return d->changes;
}

bool Connection::inTransaction() const
{
    return d->db && sqlite3_get_autocommit(d->db.get()) == 0;
}

DbResult Connection::execute(const QString& statement)
{
    // A statement of quoted values binds none: an unbound placeholder is refused there too.
    return execute(statement, {});
}

DbResult Connection::execute(const QString& statement, std::initializer_list<QStringView> values)
{
    if (!d->db)
        return closedConnection();
    StmtHandle stmt;
    bool rest = false;
    DbResult r = prepareOne(d->db.get(), statement.toUtf8(), stmt, rest);
    if (!r)
        return r;
    if (rest)
        return DbResult::failure(DbFailure::Other, QStringLiteral("more than one statement"));
    // Converted here, where it is fast, rather than by the engine; the bytes live until the
    // statement has run, so the engine takes no copy.
    const std::vector<QByteArray> utf8 = utf8Values(values);
    r = bindValues(d->db.get(), stmt.get(), utf8);
    if (!r)
        return r;
    r = runToEnd(d->db.get(), stmt.get());
    if (r)
        d->changes = sqlite3_changes64(d->db.get());
    return r;
}

DbResult Connection::executeScript(const QString& script)
{
    if (!d->db)
        return closedConnection();
    const QByteArray sql = script.toUtf8();
    if (sql.contains('\0'))
        return DbResult::failure(DbFailure::Other,
                                 QStringLiteral("the script holds a NUL character"));
    const char* pos = sql.constData();
    const char* end = pos + sql.size();
    while (pos < end) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(d->db.get(), pos, static_cast<int>(end - pos), &raw, &tail);
        StmtHandle stmt(raw);
        if (rc != SQLITE_OK)
            return engineFailure(d->db.get(), "prepare", true);
        if (!stmt)
            break;
        DbResult r = runToEnd(d->db.get(), stmt.get());
        if (!r)
            return r;
        pos = tail;
    }
    return DbResult::success();
}

DbResult Connection::compactInto(const QString& targetPath)
{
    return execute(QStringLiteral("VACUUM INTO '%1'").arg(quoteSqlValue(targetPath)));
}

DbResult Connection::backupInto(const QString& targetPath)
{
    if (!d->db)
        return closedConnection();
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(enginePath(targetPath).constData(), &raw,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    DbHandle target(raw);
    if (rc != SQLITE_OK)
        return raw ? engineFailure(raw, "backup") : engineFailureOfCode(rc, "backup");
    sqlite3_extended_result_codes(target.get(), 1);
    sqlite3_busy_timeout(target.get(), kDefaultBusyTimeoutMs);
    {
        BackupHandle backup(sqlite3_backup_init(target.get(), "main", d->db.get(), "main"));
        if (!backup)
            return engineFailure(target.get(), "backup");
        // One step copies every page under one read lock: the copy is one consistent state.
        int waited = 0;
        while ((rc = sqlite3_backup_step(backup.get(), -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            if (waited >= kDefaultBusyTimeoutMs)
                break;
            sqlite3_sleep(20);
            waited += 20;
        }
        if (rc != SQLITE_DONE)
            return engineFailureOfCode(rc, "backup");
        rc = sqlite3_backup_finish(backup.release());
        if (rc != SQLITE_OK)
            return engineFailure(target.get(), "backup");
    }
    target.reset();
    return DbResult::success();
}

DbResult Connection::checkIntegrity(bool quick)
{
    Recordset rs;
    DbResult r = rs.open(quick ? QStringLiteral("PRAGMA quick_check")
                               : QStringLiteral("PRAGMA integrity_check"),
                         *this);
    if (!r)
        return r;
    const std::optional<QString> first = rs.field(0);
    if (rs.isEOF() || !first || *first != QLatin1String("ok"))
        return DbResult::failure(
            DbFailure::Corrupt,
            QStringLiteral("damaged: %1").arg(first.value_or(QStringLiteral("no answer"))));
    return DbResult::success();
}

DbResult Connection::tableRowCounts(QMap<QString, qint64>& counts)
{
    counts.clear();
    Recordset tables;
    DbResult r = tables.open(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"), *this);
    if (!r)
        return r;
    QStringList names;
    for (; !tables.isEOF(); tables.moveNext())
        names << tables.field(0).value_or(QString());
    for (const QString& name : names) {
        QString quoted = name;
        quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
        Recordset rs;
        r = rs.open(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(quoted), *this);
        if (!r)
            return r;
        counts.insert(name, rs.field(0).value_or(QString()).toLongLong());
    }
    return DbResult::success();
}

// ---------------------------------------------------------------- Recordset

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

DbResult Connection::forEachRow(const QString& query, const RowVisitor& visit)
{
    sqlite3* db = handle();
    if (!db)
        return closedConnection();
    StmtHandle stmt;
    bool rest = false;
    DbResult r = prepareOne(db, query.toUtf8(), stmt, rest);
    if (!r)
        return r;
    if (rest)
        return DbResult::failure(DbFailure::Other, QStringLiteral("more than one statement"));
    const int columns = sqlite3_column_count(stmt.get());
    std::vector<std::optional<QByteArrayView>> row(static_cast<size_t>(columns));
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            auto& cell = row[static_cast<size_t>(c)];
            if (sqlite3_column_type(stmt.get(), c) == SQLITE_NULL) {
                cell.reset();
                continue;
            }
            // The engine's own buffer: no copy of a note is made here.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), c));
            const int bytes = sqlite3_column_bytes(stmt.get(), c);
            cell = text ? QByteArrayView(text, bytes) : QByteArrayView();
        }
        if (!visit(row))
            return DbResult::success();
    }
    if (rc != SQLITE_DONE)
        return engineFailure(db, "query");
    return DbResult::success();
}

DbResult Connection::forEachIdAndText(const QString& query, const IdTextVisitor& visit)
{
    sqlite3* db = handle();
    if (!db)
        return closedConnection();
    StmtHandle stmt;
    bool rest = false;
    DbResult r = prepareOne(db, query.toUtf8(), stmt, rest);
    if (!r)
        return r;
    if (rest)
        return DbResult::failure(DbFailure::Other, QStringLiteral("more than one statement"));
    if (sqlite3_column_count(stmt.get()) != 2)
        return DbResult::failure(DbFailure::Other, QStringLiteral("not two columns"));
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        const qint64 id = sqlite3_column_int64(stmt.get(), 0);
        std::optional<QByteArrayView> text;
        if (sqlite3_column_type(stmt.get(), 1) != SQLITE_NULL) {
            const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 1));
            text = bytes ? QByteArrayView(bytes, sqlite3_column_bytes(stmt.get(), 1))
                         : QByteArrayView();
        }
        if (!visit(id, text))
            return DbResult::success();
    }
    if (rc != SQLITE_DONE)
        return engineFailure(db, "query");
    return DbResult::success();
}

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

// ---------------------------------------------------------------- TransactionGuard

TransactionGuard::TransactionGuard(Connection& connection) : m_connection(connection)
{
    m_began = static_cast<bool>(m_connection.execute(QStringLiteral("BEGIN IMMEDIATE")));
}

TransactionGuard::~TransactionGuard()
{
    if (m_began && !m_done)
        (void)m_connection.execute(QStringLiteral("ROLLBACK"));
}

bool TransactionGuard::began() const
{
    return m_began;
}

DbResult TransactionGuard::commit()
{
    if (!m_began)
        return DbResult::failure(DbFailure::Other, QStringLiteral("no transaction"));
    if (m_done)
        return DbResult::success();
    DbResult r = m_connection.execute(QStringLiteral("COMMIT"));
    if (r)
        m_done = true;
    return r;
}

// ---------------------------------------------------------------- failure kinds

DbFailure failureKindOfEngineCode(int engineCode)
{
    switch (engineCode & 0xff) { // the primary code of an extended one
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return DbFailure::None;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return DbFailure::Busy;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return DbFailure::ReadOnly;
    case SQLITE_FULL:
        return DbFailure::Full;
    case SQLITE_IOERR:
        // The engine reports a failed allocation of its own inside the pager as an I/O error.
        return engineCode == SQLITE_IOERR_NOMEM ? DbFailure::Other : DbFailure::IoError;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return DbFailure::Corrupt;
    case SQLITE_CANTOPEN:
        return DbFailure::CantOpen;
    case SQLITE_TOOBIG:
        return DbFailure::TooBig;
    case SQLITE_CONSTRAINT:
        return DbFailure::Constraint;
    default:
        return DbFailure::Other;
    }
}

DbFailure failureKindOfSystemError(int systemError)
{
#ifdef _WIN32
    switch (systemError) {
    case 112: // ERROR_DISK_FULL
    case 39:  // ERROR_HANDLE_DISK_FULL
        return DbFailure::Full;
    case 5:  // ERROR_ACCESS_DENIED
    case 19: // ERROR_WRITE_PROTECT
        return DbFailure::ReadOnly;
    case 32: // ERROR_SHARING_VIOLATION
    case 33: // ERROR_LOCK_VIOLATION
        return DbFailure::Busy;
    case 2: // ERROR_FILE_NOT_FOUND
    case 3: // ERROR_PATH_NOT_FOUND
        return DbFailure::CantOpen;
    default:
        return DbFailure::IoError;
    }
#else
    switch (systemError) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG:
        return DbFailure::Full;
    case EACCES:
    case EPERM:
    case EROFS:
        return DbFailure::ReadOnly;
    case EBUSY:
    case ETXTBSY:
        return DbFailure::Busy;
    case ENOENT:
    case ENOTDIR:
    case EISDIR:
    case ELOOP:
    case EEXIST:
        return DbFailure::CantOpen;
    default:
        return DbFailure::IoError;
    }
#endif
}

QString dbFailureInWords(DbFailure kind)
{
    switch (kind) {
    case DbFailure::None:
        return QString();
    case DbFailure::Full:
        return QStringLiteral("磁盘已满");
    case DbFailure::ReadOnly:
        return QStringLiteral("数据文件是只读的或没有写入权限");
    case DbFailure::Busy:
        return QStringLiteral("数据文件正被其他程序占用");
    case DbFailure::Corrupt:
        return QStringLiteral("数据文件已损坏");
    case DbFailure::IoError:
        return QStringLiteral("读写磁盘时出错");
    case DbFailure::CantOpen:
    case DbFailure::Closed:
        return QStringLiteral("数据文件无法打开");
    case DbFailure::MissingTable:
        return QStringLiteral("数据文件缺少记事数据表");
    case DbFailure::TooBig:
        return QStringLiteral("记录过大，超出了数据文件的上限");
    case DbFailure::Constraint:
        return QStringLiteral("数据文件的约束拒绝了这次写入");
    case DbFailure::Other:
        break;
    }
    return QStringLiteral("数据库引擎拒绝了这次操作");
}

const char* dbFailureName(DbFailure kind)
{
    switch (kind) {
    case DbFailure::None:
        return "None";
    case DbFailure::Busy:
        return "Busy";
    case DbFailure::ReadOnly:
        return "ReadOnly";
    case DbFailure::Full:
        return "Full";
    case DbFailure::IoError:
        return "IoError";
    case DbFailure::Corrupt:
        return "Corrupt";
    case DbFailure::CantOpen:
        return "CantOpen";
    case DbFailure::TooBig:
        return "TooBig";
    case DbFailure::Constraint:
        return "Constraint";
    case DbFailure::MissingTable:
        return "MissingTable";
    case DbFailure::Closed:
        return "Closed";
    case DbFailure::Other:
        break;
    }
    return "Other";
}

} // namespace talvenor
