// The statement texts. Their wording, table and column names are stored-format constants:
// existing data files are read by exactly these statements.
#include "store/statements.h"

#include <QStringView>
#include <initializer_list>

namespace talvenor {

namespace {

// The single quotes in value, found with the vectorised search.
qsizetype quoteCount(QStringView value)
{
    qsizetype count = 0;
    for (qsizetype at = value.indexOf(QLatin1Char('\'')); at >= 0;
         at = value.indexOf(QLatin1Char('\''), at + 1))
        ++count;
    return count;
}

// Appends value to out with every single quote doubled. Notes run to megabytes, so this
// scans with indexOf and copies whole runs rather than character by character.
void appendQuoted(QString& out, QStringView value)
{
    qsizetype from = 0;
    for (qsizetype quote; (quote = value.indexOf(QLatin1Char('\''), from)) >= 0; from = quote + 1) {
        out.append(value.mid(from, quote + 1 - from));
        out.append(QLatin1Char('\''));
    }
    out.append(value.mid(from));
}

// One statement from literal parts and quoted values, in one allocation: parts[0],
// values[0], parts[1], values[1], ..., parts[n].
QString buildStatement(std::initializer_list<QStringView> parts,
                       std::initializer_list<QStringView> values)
{
    qsizetype size = 0;
    for (QStringView part : parts)
        size += part.size();
    for (QStringView value : values)
        size += value.size() + quoteCount(value);
    QString out;
    out.reserve(size);
    auto part = parts.begin();
    for (QStringView value : values) {
        out.append(*part++);
        appendQuoted(out, value);
    }
    for (; part != parts.end(); ++part)
        out.append(*part);
    return out;
}

} // namespace

QString quoteSqlValue(const QString& value)
{
    if (!value.contains(QLatin1Char('\'')))
        return value;
    return buildStatement({QStringView(), QStringView()}, {value});
}

QString selectConfigSql()
{
    return QStringLiteral("select * from [配置文件]");
}

QString selectAllRecordsSql()
{
    return QStringLiteral("select * from [中心数据库]");
}

QString selectRecordSql(const QString& projectName)
{
    return buildStatement({u"select * from [中心数据库] where 任务列表='", u"'"}, {projectName});
}

QString insertRecordSql(const QString& projectName, const QString& storageCipherText)
{
    return buildStatement({u"INSERT INTO [中心数据库] (任务列表,记录) VALUES ('", u"','", u"')"},
                          {projectName, storageCipherText});
}

QString updateRecordSql(const QString& storageCipherText, const QString& projectName)
{
    return buildStatement({u"update [中心数据库] set [记录]='", u"' where 任务列表='", u"'"},
                          {storageCipherText, projectName});
}

QString updateRecordWithValuesSql(std::optional<qint64> rowid)
{
    QString sql = QStringLiteral("update [中心数据库] set [记录]=?1 where 任务列表=?2");
    if (rowid)
        sql += QStringLiteral(" and rowid=%1").arg(*rowid);
    return sql;
}

QString selectRecordWithValuesSql()
{
    return QStringLiteral("select * from [中心数据库] where 任务列表=?1 order by rowid");
}

QString selectRecordRowidWithValuesSql()
{
    return QStringLiteral("select rowid from [中心数据库] where 任务列表=?1 order by rowid");
}

QString insertRecordWithValuesSql()
{
    return QStringLiteral("INSERT INTO [中心数据库] (任务列表,记录) VALUES (?1,?2)");
}

QString deleteRecordWithValuesSql()
{
    return QStringLiteral("delete from [中心数据库] where 任务列表=?1");
}

QString selectProjectNamesFromIndexSql()
{
    return QStringLiteral("select rowid, 任务列表 from [中心数据库] indexed by [任务列表索引]");
}

QString selectRecordsWithRowidSql()
{
    return QStringLiteral("select rowid, 任务列表, 记录 from [中心数据库]");
}

QString selectConfigRowidWithValuesSql()
{
    return QStringLiteral("select rowid from [配置文件] where 序列号=?1");
}

QString updateGeometryWithValuesSql()
{
    return QStringLiteral("update [配置文件] set [用户ID]=?1 where 序列号=?2");
}

QString updateTitleWithValuesSql()
{
    return QStringLiteral("update [配置文件] set [用户说明]=?1 where 序列号=?2");
}

QString updateRecordByRowidSql(qint64 rowid)
{
    return QStringLiteral("update [中心数据库] set [记录]=?1 where rowid=%1").arg(rowid);
}

QString deleteRecordSql(const QString& projectName)
{
    return buildStatement({u"delete from [中心数据库] where 任务列表='", u"'"}, {projectName});
}

QString updateGeometrySql(const QString& windowGeometry)
{
    return buildStatement({u"update [配置文件] set [用户ID]='", u"' where 序列号='10086'"},
                          {windowGeometry});
}

QString updateTitleSql(const QString& windowTitle)
{
    return buildStatement({u"update [配置文件] set [用户说明]='", u"' where 序列号='10086'"},
                          {windowTitle});
}

QString updateBindingSql(const QString& machineCode, const QString& passwordCheck)
{
    return buildStatement(
        {u"update [配置文件] set [硬件机器码]='", u"',[用户密码]='", u"' where 序列号='10086'"},
        {machineCode, passwordCheck});
}

namespace {

// The texts the engine keeps for the schema of a note data file (a CREATE statement as
// written, from its name on, without "IF NOT EXISTS"). Stored-format constants: the check
// of a data file compares them character for character.
const QString kConfigTableSchema =
    QStringLiteral("CREATE TABLE [配置文件] ([序列号] TEXT, [用户ID] TEXT, [用户密码] TEXT, "
                   "[硬件机器码] TEXT, [用户说明] TEXT)");
const QString kRecordTableSchema =
    QStringLiteral("CREATE TABLE [中心数据库] ([任务列表] TEXT, [记录] TEXT)");
const QString kProjectNameIndex = QStringLiteral("任务列表索引");
const QString kProjectNameIndexSchema =
    QStringLiteral("CREATE INDEX [任务列表索引] ON [中心数据库] ([任务列表])");

} // namespace

QString createSchemaSql()
{
    // Column order is part of the format: readers take fields by position. The page size
    // goes first, while the file is still empty: 16 KB pages carry a note of tens of KB in
    // a few pages, so a save and a compaction make fewer, larger writes.
    return QStringLiteral("PRAGMA page_size=16384;\n") + kConfigTableSchema +
           QStringLiteral(";\n") + kRecordTableSchema + QStringLiteral(";\n") +
           createProjectNameIndexSql() + QStringLiteral(";\n");
}

QString createProjectNameIndexSql()
{
    return QStringLiteral("CREATE INDEX IF NOT EXISTS [任务列表索引] ON [中心数据库] ([任务列表])");
}

const std::vector<SchemaEntry>& noteSchemaEntries()
{
    static const std::vector<SchemaEntry> entries = {
        {QStringLiteral("table"), kConfigTable, kConfigTable, kConfigTableSchema, true},
        {QStringLiteral("table"), kRecordTable, kRecordTable, kRecordTableSchema, true},
        {QStringLiteral("index"), kProjectNameIndex, kRecordTable, kProjectNameIndexSchema, false},
    };
    return entries;
}

} // namespace talvenor
