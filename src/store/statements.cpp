// The statement texts. Their wording, table and column names are stored-format constants:
// existing data files are read by exactly these statements.
#include "store/statements.h"

namespace talvenor {

QString quoteSqlValue(const QString& value)
{
    QString quoted = value;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return quoted;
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
    return QStringLiteral("select * from [中心数据库] where 任务列表='") + quoteSqlValue(projectName)
           + QStringLiteral("'");
}

QString insertRecordSql(const QString& projectName, const QString& storageCipherText)
{
    return QStringLiteral("INSERT INTO [中心数据库] (任务列表,记录) VALUES ('") + quoteSqlValue(projectName)
           + QStringLiteral("','") + quoteSqlValue(storageCipherText) + QStringLiteral("')");
}

QString updateRecordSql(const QString& storageCipherText, const QString& projectName)
{
    return QStringLiteral("update [中心数据库] set [记录]='") + quoteSqlValue(storageCipherText)
           + QStringLiteral("' where 任务列表='") + quoteSqlValue(projectName) + QStringLiteral("'");
}

QString deleteRecordSql(const QString& projectName)
{
    return QStringLiteral("delete from [中心数据库] where 任务列表='") + quoteSqlValue(projectName)
           + QStringLiteral("'");
}

QString updateGeometrySql(const QString& windowGeometry)
{
    return QStringLiteral("update [配置文件] set [用户ID]='") + quoteSqlValue(windowGeometry)
           + QStringLiteral("' where 序列号='") + kConfigKey + QStringLiteral("'");
}

QString updateTitleSql(const QString& windowTitle)
{
    return QStringLiteral("update [配置文件] set [用户说明]='") + quoteSqlValue(windowTitle)
           + QStringLiteral("' where 序列号='") + kConfigKey + QStringLiteral("'");
}

QString updateBindingSql(const QString& machineCode, const QString& passwordCheck)
{
    return QStringLiteral("update [配置文件] set [硬件机器码]='") + quoteSqlValue(machineCode)
           + QStringLiteral("',[用户密码]='") + quoteSqlValue(passwordCheck)
           + QStringLiteral("' where 序列号='") + kConfigKey + QStringLiteral("'");
}

QString createSchemaSql()
{
    // Column order is part of the format: readers take fields by position.
    return QStringLiteral(
        "CREATE TABLE [配置文件] ([序列号] TEXT, [用户ID] TEXT, [用户密码] TEXT, [硬件机器码] TEXT, [用户说明] TEXT);\n"
        "CREATE TABLE [中心数据库] ([任务列表] TEXT, [记录] TEXT);\n");
}

} // namespace talvenor
