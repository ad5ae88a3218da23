// Every statement the program issues against the data file, one function each, with the
// stored texts. Values go between single quotes with each single quote doubled, so no
// value can change a statement's meaning.
#pragma once

#include <QString>

namespace talvenor {

// The one row key of the config table. Stored-format constant.
inline const QString kConfigKey = QStringLiteral("10086");

QString quoteSqlValue(const QString& value); // doubles every single quote

QString selectConfigSql();                                   // select * from [配置文件]
QString selectAllRecordsSql();                               // select * from [中心数据库]
QString selectRecordSql(const QString& projectName);        // ... where 任务列表='name'
QString insertRecordSql(const QString& projectName, const QString& storageCipherText);
QString updateRecordSql(const QString& storageCipherText, const QString& projectName);
QString deleteRecordSql(const QString& projectName);
QString updateGeometrySql(const QString& windowGeometry);
QString updateTitleSql(const QString& windowTitle);
QString updateBindingSql(const QString& machineCode, const QString& passwordCheck);

// The schema of a new data file: both tables, every column nullable text, in stored order.
QString createSchemaSql();

} // namespace talvenor
