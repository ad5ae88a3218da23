// Connection: opening a data file without ever creating one, with the engine's safe settings;
// one statement per execute; streamed rows; compaction, online backup and the structural check.
#include "store/connection.h"

#include "crypto/record_codec.h"
#include "store/engine_detail.h"
#include "store/file_util.h"
#include "store/recordset.h"
#include "store/statements.h"

#include <sqlite3.h>

namespace talvenor {

using namespace enginedetail;

static_assert(kMaxValueBytes == kMaxBoxTextLength + 1048576,
              "the longest value is the longest stored note and room for its row");

struct Connection::Impl
{
    DbHandle db;
    QString path;
    QString lockKey; // non-empty while this connection holds a lock-file reference
    qint64 changes = 0;
    // The file the path named when it was opened, when that is known for sure.
    std::optional<fileutil::FileIdentity> identity;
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
    const int flags = (options.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                      (options.unshared ? SQLITE_OPEN_NOMUTEX : SQLITE_OPEN_FULLMUTEX);
    // Taken before and after the engine opens it: equal, the engine opened that file.
    const std::optional<fileutil::FileIdentity> identityBefore = fileutil::fileIdentity(path);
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
    d->identity.reset();
    if (identityBefore && identityBefore == fileutil::fileIdentity(path))
        d->identity = identityBefore;
    if (options.withLockFile) {
        d->lockKey = lockKeyFor(path);
        acquireLockFile(d->lockKey);
    }
    return DbResult::success();
}

bool Connection::stillOnItsFile() const
{
    return d->db && d->identity && fileutil::fileIdentity(d->path) == d->identity;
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

namespace {
// A text column of the current row as a view of the engine's buffer, nullopt for Null. One
// call for a text; the type is asked only when no text came (Null, or no memory).
std::optional<QByteArrayView> textColumn(sqlite3_stmt* stmt, int column)
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    if (!bytes)
        return sqlite3_column_type(stmt, column) == SQLITE_NULL
                   ? std::nullopt
                   : std::optional<QByteArrayView>(QByteArrayView());
    return QByteArrayView(bytes, sqlite3_column_bytes(stmt, column));
}
} // namespace

DbResult Connection::forEachIdAndTwoTexts(const QString& query, const IdTwoTextsVisitor& visit)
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
    if (sqlite3_column_count(stmt.get()) != 3)
        return DbResult::failure(DbFailure::Other, QStringLiteral("not three columns"));
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        const qint64 id = sqlite3_column_int64(stmt.get(), 0);
        const std::optional<QByteArrayView> first = textColumn(stmt.get(), 1);
        if (!visit(id, first, textColumn(stmt.get(), 2)))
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
} // namespace talvenor
