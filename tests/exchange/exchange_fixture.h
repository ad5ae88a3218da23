// Shared by the export and import tests: a temporary folder, a note data file built with
// sealed notes, and readers of what a data file and a folder hold.
#pragma once

#include "crypto/record_codec.h"
#include "store/database.h"
#include "store/statements.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utility>
#include <vector>

namespace talvenor::testing {

using Notes = std::vector<std::pair<QString, QString>>; // (project name, plain text)

inline const QString& testPassphrase()
{
    static const QString passphrase = RecordPassphrase(QStringLiteral("secret-1x"));
    return passphrase;
}

inline QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

inline int fileMode(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// A new data file at path: the schema, the config row, and notes sealed under
// testPassphrase().
inline void makeDataFile(const QString& path, const Notes& notes)
{
    Connection db;
    ASSERT_TRUE(db.create(path)) << path.toStdString();
    ASSERT_TRUE(db.executeScript(createSchemaSql()));
    ASSERT_TRUE(
        db.execute(QStringLiteral("INSERT INTO [配置文件] VALUES ('10086','g','c','m','t')")));
    TransactionGuard t(db);
    for (const auto& [name, text] : notes) {
        const std::optional<QString> sealed = sealText(text, testPassphrase());
        ASSERT_TRUE(sealed);
        ASSERT_TRUE(db.execute(insertRecordWithValuesSql(), {name, *sealed}));
    }
    ASSERT_TRUE(t.commit());
}

// Every project of the data file at path with its note opened under testPassphrase(), in
// table order.
inline Notes readNotes(const QString& path)
{
    Notes notes;
    Connection db;
    if (!db.open(path, OpenOptions{true, false, kDefaultBusyTimeoutMs}))
        return notes;
    Recordset rs;
    if (!rs.open(selectAllRecordsSql(), db))
        return notes;
    for (; !rs.isEOF(); rs.moveNext())
        notes.emplace_back(rs.field(0).value_or(QStringLiteral("<null>")),
                           openText(rs.field(1).value_or(QString()), testPassphrase())
                               .value_or(QStringLiteral("<unopened>")));
    return notes;
}

// The names in folder, hidden ones included, sorted.
inline QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace talvenor::testing
