// Every statement the program issues against the data file, one function each, with the
// stored texts. Values go between single quotes with each single quote doubled, so no
// value can change a statement's meaning or reach another row.
#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace talvenor {

// The one row key of the config table. Stored-format constant.
inline const QString kConfigKey = QStringLiteral("10086");

// Table names, stored-format constants.
inline const QString kConfigTable = QStringLiteral("配置文件");
inline const QString kRecordTable = QStringLiteral("中心数据库");

// value with every single quote doubled: the text of a quoted SQL string literal.
QString quoteSqlValue(const QString& value);

QString selectConfigSql();                           // Q1: select * from [配置文件]
QString selectAllRecordsSql();                       // Q2: select * from [中心数据库]
QString selectRecordSql(const QString& projectName); // Q3: ... where 任务列表='name'
// E1: a new row for a project.
QString insertRecordSql(const QString& projectName, const QString& storageCipherText);
// E2: the note of every row named projectName (a save never creates a row).
QString updateRecordSql(const QString& storageCipherText, const QString& projectName);
// E2 with its two values as parameters, the note ?1 and the project name ?2, for
// Connection::execute with values; with a rowid, limited to that one row of the record
// table (for rows that share a project name, which E2 alone would all give one note).
QString updateRecordWithValuesSql(std::optional<qint64> rowid = std::nullopt);
// The same statements with their values as parameters (?1, ?2, ...), for
// Connection::execute and Recordset::open with values: nothing to quote, and a note of many
// kilobytes is not parsed as part of a statement. Rows of one name are taken in table order.
QString selectRecordWithValuesSql();      // Q3: every column of the rows named ?1
QString selectRecordRowidWithValuesSql(); // Q3 for a lookup: the rowid of the rows named ?1
QString insertRecordWithValuesSql();      // E1: name ?1, note ?2
QString deleteRecordWithValuesSql();      // E3: every row named ?1
QString selectConfigRowidWithValuesSql(); // the config row keyed ?1 (the key is kConfigKey)
// Every row's rowid and project name read from the project-name index alone (a few
// megabytes for 100,000 projects, not every page of the table): ordered by name, rows of
// one name by rowid. Fails when the file has no such index. Sorted by rowid the rows are
// in table order.
QString selectProjectNamesFromIndexSql();
// Every row of the record table in table order: its rowid, project name and note.
QString selectRecordsWithRowidSql();
QString updateGeometryWithValuesSql(); // E4: WindowGeometry ?1 into the row keyed ?2
QString updateTitleWithValuesSql();    // E5: window title ?1 into the row keyed ?2

// E2 for one row of the record table, chosen by its rowid, the note as parameter ?1: for
// the re-keying, which must reach every row, a row without a project name too.
QString updateRecordByRowidSql(qint64 rowid);
// E3: removes every row named projectName.
QString deleteRecordSql(const QString& projectName);
// E4, E5, E6: the config row's WindowGeometry, window title, machine binding.
QString updateGeometrySql(const QString& windowGeometry);
QString updateTitleSql(const QString& windowTitle);
QString updateBindingSql(const QString& machineCode, const QString& passwordCheck);

// The schema of a new data file: both tables, every column nullable text, in stored order
// (fields are read by position). A script of several statements.
QString createSchemaSql();

// The index on project names that every lookup by name uses. Added to a data file that
// lacks it; readers never rely on it, so files without it stay valid.
QString createProjectNameIndexSql();

// One entry of a data file's schema as the engine lists it (type, name, table) with the
// statement text it keeps for it.
struct SchemaEntry
{
    QString type; // "table" or "index"
    QString name;
    QString table;
    QString sql;
    bool required; // false: a file without it is still a note data file (the index)
};

// Every entry a note data file's schema may hold, and nothing else: both tables with their
// columns in stored order, and the index on project names. No trigger, view or virtual
// table belongs to a note data file.
const std::vector<SchemaEntry>& noteSchemaEntries();

} // namespace talvenor
