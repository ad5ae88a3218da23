// Shared by the store tests: a temporary program folder and data folder, and the bytes and
// rights of a file. Note databases are built and read by support/data_files.h.
#pragma once

#include "store/database.h"
#include "store/file_ops.h"
#include "store/statements.h"
#include "support/data_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utility>
#include <vector>

namespace talvenor::testing {

using namespace talvenor::fakes; // the data-file builders and readers of support/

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
