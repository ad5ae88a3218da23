// The data-file helpers of data_files.h. Readers open their own short-lived connection
// without a lock file, so they never hold up the window's restore or compaction.
#include "data_files.h"

#include "crypto/record_codec.h"
#include "store/statements.h"

#include <QFile>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <memory>
#include <stdexcept>

namespace talvenor::fakes {

namespace {

// The default options with only the lock file turned off. writeDataFile and executeOn use them
// too, so even the helpers that write leave no lock file.
OpenOptions readerOptions()
{
    OpenOptions options;
    options.withLockFile = false;
    return options;
}

// Turns an optional into a SQL literal: a value is quoted and wrapped in single quotes, and
// nullopt becomes the bare keyword NULL. A missing geometry, machine code or title is therefore
// stored as Null, not as empty text.
QString nullableValue(const std::optional<QString>& value)
{
    return value ? QLatin1Char('\'') + quoteSqlValue(*value) + QLatin1Char('\'')
                 : QStringLiteral("NULL");
}

} // namespace

QString sealNote(const QString& plain, const QString& password)
{
    // A note that cannot be sealed means a broken set-up, so it throws instead of storing
    // something the test did not ask for.
    std::optional<QString> sealed = sealText(plain, RecordPassphrase(password));
    if (!sealed)
        throw std::logic_error("sealNote: the codec could not seal the note");
    return std::move(*sealed);
}

QString openNote(const QString& stored, const QString& password)
{
    // What the window would show: a stored text that does not open stays as it is.
    return openText(stored, RecordPassphrase(password)).value_or(stored);
}

// Creates the file, runs the schema, then writes the config row and every project inside one
// transaction. The first failing step's result is returned at once and commit is never reached.
DbResult writeDataFile(const QString& path, const DataFileSpec& spec)
{
    Connection db;
    if (DbResult r = db.create(path, readerOptions()); !r)
        return r;
    if (DbResult r = db.executeScript(createSchemaSql()); !r)
        return r;
    TransactionGuard transaction(db); // one write to disk for a file of many projects
    if (spec.withConfigRow) {
        // The password column gets PasswordCheck of the spec's password, not the password itself.
        // The key comes from kConfigKey.
        const QString sql =
            QStringLiteral("INSERT INTO [配置文件] VALUES ('%1',%2,'%3',%4,%5)")
                .arg(kConfigKey, nullableValue(spec.geometry), PasswordCheck(spec.password),
                     nullableValue(spec.machineCode), nullableValue(spec.title));
        if (DbResult r = db.execute(sql); !r)
            return r;
    }
    for (const StoredProject& p : spec.projects) {
        std::optional<QString> note = p.note;
        // A raw project keeps its note text unsealed, to stand for a damaged record. A Null note
        // stays Null either way.
        if (note && !p.raw)
            note = sealNote(*note, spec.password);
        const QString sql = QStringLiteral("INSERT INTO [中心数据库] VALUES ('%1',%2)")
                                .arg(quoteSqlValue(p.name), nullableValue(note));
        if (DbResult r = db.execute(sql); !r)
            return r;
    }
    // The commit's result is the result of the whole write.
    return transaction.commit();
}

// Unlike writeDataFile, notes go in as given through the program's own insert statement, so tests
// exercise the same quoting the program uses. The config row is written before the transaction,
// always with key 10086.
void makeNoteDatabase(const QString& path, const Rows& rows)
{
    Connection db;
    ASSERT_TRUE(db.create(path)) << path.toStdString();
    ASSERT_TRUE(db.executeScript(createSchemaSql()));
    ASSERT_TRUE(
        db.execute(QStringLiteral("INSERT INTO [配置文件] VALUES ('10086','g','c','m','t')")));
    TransactionGuard t(db);
    for (const auto& [name, note] : rows)
        ASSERT_TRUE(db.execute(insertRecordSql(name, note)));
    ASSERT_TRUE(t.commit());
}

Rows readRows(const QString& path)
{
    Rows rows;
    Connection db;
    // A file that does not open, or whose select fails, gives an empty list.
    if (!db.open(path, OpenOptions{true, false, kDefaultBusyTimeoutMs}))
        return rows;
    Recordset rs;
    if (!rs.open(selectAllRecordsSql(), db))
        return rows;
    for (; !rs.isEOF(); rs.moveNext())
        rows.emplace_back(rs.field(0).value_or(QStringLiteral("<null>")),
                          rs.field(1).value_or(QStringLiteral("<null>")));
    return rows;
}

std::optional<QString> storedRecord(const QString& dataFile, const QString& name)
{
    Connection db;
    if (!db.open(dataFile, readerOptions()))
        return std::nullopt;
    Recordset rs;
    // Only the first matching row is read. No row, or a failed select, gives nullopt, just as a
    // Null note does.
    if (!rs.open(selectRecordSql(name), db) || rs.isEOF())
        return std::nullopt;
    return rs.field(1);
}

// Collects every row with that name, for files that hold the same name more than once.
QList<std::optional<QString>> storedRecords(const QString& dataFile, const QString& name)
{
    QList<std::optional<QString>> notes;
    Connection db;
    if (!db.open(dataFile, readerOptions()))
        return notes;
    Recordset rs;
    if (!rs.open(selectRecordSql(name), db))
        return notes;
    for (; !rs.isEOF(); rs.moveNext())
        notes << rs.field(1);
    return notes;
}

bool hasProjectRow(const QString& dataFile, const QString& name)
{
    Connection db;
    if (!db.open(dataFile, readerOptions()))
        return false;
    Recordset rs;
    // True as soon as the select finds at least one row.
    return rs.open(selectRecordSql(name), db) && !rs.isEOF();
}

QStringList storedProjectNames(const QString& dataFile)
{
    QStringList names;
    Connection db;
    if (!db.open(dataFile, readerOptions()))
        return names;
    Recordset rs;
    if (!rs.open(selectAllRecordsSql(), db))
        return names;
    for (; !rs.isEOF(); rs.moveNext())
        names << rs.field(0).value_or(QString());
    return names;
}

std::optional<QString> storedConfigField(const QString& dataFile, int position)
{
    Connection db;
    if (!db.open(dataFile, readerOptions()))
        return std::nullopt;
    Recordset rs;
    if (!rs.open(selectConfigSql(), db) || rs.isEOF())
        return std::nullopt;
    // position picks a column of the first config row, 0 to 4 as contentOf reads them.
    return rs.field(position);
}

QStringList contentOf(const QString& dataFile)
{
    QStringList out;
    // Each name is looked up again, so for a name stored twice both entries show the first
    // matching row's note.
    for (const QString& name : storedProjectNames(dataFile))
        out << name << storedRecord(dataFile, name).value_or(QStringLiteral("<null>"));
    for (int i = 0; i < 5; ++i)
        out << storedConfigField(dataFile, i).value_or(QStringLiteral("<null>"));
    return out;
}

bool insertOversizedNote(const QString& dataFile, const QString& name, qint64 bytes)
{
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(dataFile).constData(), &db,
                                   SQLITE_OPEN_READWRITE, nullptr);
    // The unique_ptr closes the handle on every return, including the one right after a failed
    // open.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> owner(db, &sqlite3_close);
    if (rc != SQLITE_OK)
        return false;
    const QByteArray note(bytes, 'A');
    const QByteArray utf8Name = name.toUtf8();
    sqlite3_stmt* raw = nullptr;
    const QByteArray sql = QStringLiteral("INSERT INTO [中心数据库] VALUES (?1, ?2)").toUtf8();
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &raw, nullptr) != SQLITE_OK)
        return false;
    // Declaration order matters: stmt is destroyed before note, utf8Name and owner, so the
    // statement is finalized while the bound buffers still exist and before the connection closes.
    // That is what makes SQLITE_STATIC, binding without a copy, hold here.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, &sqlite3_finalize);
    // bind_text64 takes a 64-bit length, so a note longer than an int can count can still be
    // bound. Success needs both binds to succeed and the step to finish with SQLITE_DONE.
    return sqlite3_bind_text(raw, 1, utf8Name.constData(), int(utf8Name.size()), SQLITE_STATIC) ==
               SQLITE_OK &&
           sqlite3_bind_text64(raw, 2, note.constData(), sqlite3_uint64(note.size()), SQLITE_STATIC,
                               SQLITE_UTF8) == SQLITE_OK &&
           sqlite3_step(raw) == SQLITE_DONE;
}

DbResult executeOn(const QString& dataFile, const QString& statement)
{
    Connection db;
    if (DbResult r = db.open(dataFile, readerOptions()); !r)
        return r;
    return db.execute(statement);
}

} // namespace talvenor::fakes
