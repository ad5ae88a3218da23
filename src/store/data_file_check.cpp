// The look at a data file: file type, the engine's open, the schema entry by entry, and when
// asked the structural check and every value's length; the comparison with the template's rows.
#include "store/data_file_check.h"

#include "store/database.h"
#include "store/file_util.h"
#include "store/statements.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <optional>
#include <utility>
#include <vector>

namespace talvenor {

namespace {

// Compares the schema of the open file db with a note data file's, entry by entry and
// text by text. Sound, or ForeignTables naming what differs.
DataFileCheck checkSchema(Connection& db)
{
    Recordset rs;
    if (const DbResult r =
            rs.open(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master"), db);
        !r) {
        const bool damaged = r.error.contains(QLatin1String("malformed")) ||
                             r.error.contains(QLatin1String("not a database"));
        return {damaged ? DataFileState::Damaged : DataFileState::Unreadable, r.error};
    }
    const std::vector<SchemaEntry>& expected = noteSchemaEntries();
    std::vector<bool> seen(expected.size(), false);
    QStringList unexpected;
    for (; !rs.isEOF(); rs.moveNext()) {
        const QString type = rs.field(0).value_or(QString());
        const QString name = rs.field(1).value_or(QString());
        const std::optional<QString> table = rs.field(2);
        const std::optional<QString> sql = rs.field(3);
        bool known = false;
        for (size_t i = 0; i < expected.size() && !known; ++i) {
            const SchemaEntry& e = expected[i];
            if (type == e.type && name == e.name && table == e.table && sql == e.sql)
                known = seen[i] = true;
        }
        if (!known)
            unexpected << type + QLatin1Char(' ') + name;
    }
    for (size_t i = 0; i < expected.size(); ++i)
        if (expected[i].required && !seen[i])
            unexpected << QStringLiteral("no ") + expected[i].type + QLatin1Char(' ') +
                              expected[i].name;
    if (!unexpected.isEmpty())
        return {DataFileState::ForeignTables, unexpected.join(QStringLiteral(", "))};
    return {DataFileState::Sound, QString()};
}

// Reads every value of both tables once: a value or row longer than any this program
// writes is refused by the engine's length limit, and the file is then no note data file.
DataFileCheck checkValueLengths(Connection& db)
{
    const QString queries[] = {
        QStringLiteral("SELECT sum(length(CAST([任务列表] AS BLOB)) + "
                       "length(CAST([记录] AS BLOB))) FROM [中心数据库]"),
        QStringLiteral("SELECT sum(length(CAST([序列号] AS BLOB)) + length(CAST([用户ID] AS "
                       "BLOB)) + length(CAST([用户密码] AS BLOB)) + length(CAST([硬件机器码] AS "
                       "BLOB)) + length(CAST([用户说明] AS BLOB))) FROM [配置文件]"),
    };
    for (const QString& query : queries) {
        Recordset rs;
        if (const DbResult r = rs.open(query, db); !r) {
            if (r.error.contains(QLatin1String("too big")))
                return {DataFileState::ForeignTables, r.error};
            if (r.error.contains(QLatin1String("malformed")))
                return {DataFileState::Damaged, r.error};
            return {DataFileState::Unreadable, r.error};
        }
    }
    return {DataFileState::Sound, QString()};
}

} // namespace

DataFileCheck inspectDataFile(const QString& path, bool checkStructure)
{
    const QFileInfo info(path);
    if (!fileutil::entryExists(path))
        return {DataFileState::Missing, QString()};
    if (fileutil::isSymbolicLink(path))
        return {DataFileState::Link, info.symLinkTarget()};
    if (!info.isFile())
        return {DataFileState::NotAFile, QString()};
    if (!info.isReadable())
        return {DataFileState::Unreadable, QString()};
    if (info.size() == 0)
        return {DataFileState::NotADatabase, QStringLiteral("0 bytes")};

    Connection db;
    OpenOptions o;
    o.readOnly = true;
    o.withLockFile = false;
    if (const DbResult r = db.open(path, o); !r) {
        // The engine says "file is not a database" for bytes of no database, and the open
        // refuses a database without any table; anything else kept it from reading.
        if (r.error.contains(QLatin1String("not a database")) ||
            r.error.contains(QLatin1String("holds no tables")))
            return {DataFileState::NotADatabase, r.error};
        if (r.error.contains(QLatin1String("malformed")))
            return {DataFileState::Damaged, r.error};
        return {DataFileState::Unreadable, r.error};
    }
    // The schema only: counting rows would read every page of a large foreign table. It must
    // be exactly a note data file's: a trigger could quietly drop or change a save, a view or
    // virtual table could run code of someone else's, another table is someone else's data.
    if (DataFileCheck schema = checkSchema(db); !schema.sound())
        return schema;
    if (checkStructure) {
        if (const DbResult r = db.checkIntegrity(true); !r)
            return {DataFileState::Damaged, r.error};
        if (DataFileCheck lengths = checkValueLengths(db); !lengths.sound())
            return lengths;
    }
    return {DataFileState::Sound, QString()};
}

namespace {

// Every row of the record table (name, note; nullopt for Null) in table order.
std::optional<std::vector<std::pair<std::optional<QString>, std::optional<QString>>>>
recordRowsOf(const QString& path)
{
    Connection db;
    OpenOptions options;
    options.readOnly = true;
    options.withLockFile = false;
    if (!db.open(path, options))
        return std::nullopt;
    Recordset rs;
    if (!rs.open(selectAllRecordsSql(), db))
        return std::nullopt;
    std::vector<std::pair<std::optional<QString>, std::optional<QString>>> rows;
    for (; !rs.isEOF(); rs.moveNext())
        rows.emplace_back(rs.field(0), rs.field(1));
    return rows;
}

} // namespace

bool recordsMatchTemplate(const QString& dataFile, const QByteArray& templateBytes)
{
    if (templateBytes.isEmpty())
        return false;
    const auto rows = recordRowsOf(dataFile);
    if (!rows)
        return false;
    // The template is read from a private copy: the engine reads files, not memory.
    QTemporaryDir folder;
    if (!folder.isValid())
        return false;
    const QString copy = folder.filePath(QStringLiteral("template.dll"));
    if (!fileutil::writeNewFile(copy, templateBytes))
        return false;
    const auto templateRows = recordRowsOf(copy);
    return templateRows && *templateRows == *rows;
}
} // namespace talvenor
