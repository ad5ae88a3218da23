// Shared by the store tests: a temporary program folder and data folder, note databases
// built through the engine, and readers of what a file holds.
#pragma once

#include "store/database.h"
#include "store/file_ops.h"
#include "store/statements.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <utility>
#include <vector>

namespace talvenor::testing {

using Rows = std::vector<std::pair<QString, QString>>; // (project name, note)

inline QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

inline int fileMode(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Adds a project whose note is bytes letters long, written past the engine layer (whose
// connections refuse a value that long): a file this program could never have written.
inline void insertOversizedNote(const QString& path, qint64 bytes)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
        SQLITE_OK);
    const QByteArray note(bytes, 'A');
    sqlite3_stmt* stmt = nullptr;
    const QByteArray sql = QStringLiteral("INSERT INTO [中心数据库] VALUES ('巨大', ?1)").toUtf8();
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_bind_text64(stmt, 1, note.constData(), sqlite3_uint64(note.size()),
                                  SQLITE_STATIC, SQLITE_UTF8),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

// A new note database at path: the schema, the config row, and rows.
inline void makeNoteDatabase(const QString& path, const Rows& rows)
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

// Every row of the record table, in table order; empty when the file does not open.
inline Rows readRows(const QString& path)
{
    Rows rows;
    Connection db;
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

// A temporary program folder and data folder.
class StoreFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        files.programFolder = m_root.filePath(QStringLiteral("program"));
        files.dataFolder = m_root.filePath(QStringLiteral("data"));
        ASSERT_TRUE(QDir().mkpath(files.programFolder));
        ASSERT_TRUE(QDir().mkpath(files.dataFolder));
    }
    void TearDown() override { setFailingFileStepForTests(QString()); }

    QString inProgram(const QString& name) const
    {
        return QDir(files.programFolder).filePath(name);
    }

    QTemporaryDir m_root;
    FileSet files;
};

} // namespace talvenor::testing
