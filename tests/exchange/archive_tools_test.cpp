// The encrypted archive opened without this program: 7z and bsdtar extract it with the
// export password and give exactly the texts; with a wrong password they give nothing.
// Exits 77 (skipped) where either tool is missing.
#include "exchange/note_export.h"
#include "exchange_fixture.h"

#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <cstdio>
#include <map>

namespace talvenor::testing {
namespace {

const QString kPassword = QStringLiteral("Export-pass7");

Notes toolNotes()
{
    return {
        {QStringLiteral("中文日记"), QStringLiteral("今天下雨。\r\n第二行：完。")},
        {QStringLiteral("表情 😀"), QStringLiteral("笑 😀👍 𠀀 end\n")},
        {QStringLiteral("a/b:c"), QStringLiteral("slash / and colon :")},
    };
}

// Runs program with arguments in a UTF-8 locale; its exit code, -1 when it did not end.
int run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Every regular file under folder, by its path relative to it, with its bytes.
std::map<QString, QByteArray> filesUnder(const QString& folder)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        files[QDir(folder).relativeFilePath(file)] = fileBytes(file);
    }
    return files;
}

class ArchiveTools : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        archive = m_dir.filePath(QStringLiteral("记录.zip"));
        MemoryNotes notes(toolNotes());
        const ExchangeResult r = exportToArchive(notes, archive, kPassword);
        ASSERT_TRUE(r.ok) << r.message.toStdString();
    }

    // Extracts the archive with the tool under test into a new folder; its exit code.
    int extract(const QString& password, QString& folder)
    {
        folder = m_dir.filePath(QStringLiteral("x%1").arg(++m_runs));
        if (!QDir().mkpath(folder))
            return -1;
        if (QString::fromLatin1(GetParam()) == u"7z")
            return run(QStringLiteral("7z"),
                       {QStringLiteral("x"), QStringLiteral("-p") + password,
                        QStringLiteral("-o") + folder, QStringLiteral("-y"), archive});
        return run(QStringLiteral("bsdtar"),
                   {QStringLiteral("-x"), QStringLiteral("-f"), archive, QStringLiteral("-C"),
                    folder, QStringLiteral("--passphrase"), password});
    }

    QTemporaryDir m_dir;
    QString archive;
    int m_runs = 0;
};

TEST_P(ArchiveTools, ExtractsExactlyTheTextsWithThePassword)
{
    QString folder;
    ASSERT_EQ(extract(kPassword, folder), 0);
    const std::map<QString, QByteArray> expected = {
        {QStringLiteral("中文日记.txt"), toolNotes()[0].second.toUtf8()},
        {QStringLiteral("表情 😀.txt"), toolNotes()[1].second.toUtf8()},
        {QStringLiteral("a_b_c.txt"), toolNotes()[2].second.toUtf8()},
    };
    EXPECT_EQ(filesUnder(folder), expected);
}

TEST_P(ArchiveTools, AWrongPasswordExtractsNothing)
{
    QString folder;
    EXPECT_NE(extract(QStringLiteral("Wrong-pass7"), folder), 0);
    // A tool may leave a file behind for an entry it could not open (7z an empty one,
    // bsdtar one of zeros as long as the entry): never a byte of the text.
    for (const auto& [name, bytes] : filesUnder(folder))
        EXPECT_EQ(bytes.count('\0'), bytes.size()) << name.toStdString();
}

INSTANTIATE_TEST_SUITE_P(SevenZipAndBsdtar, ArchiveTools, ::testing::Values("7z", "bsdtar"));

} // namespace
} // namespace talvenor::testing

int main(int argc, char** argv)
{
    for (const char* tool : {"7z", "bsdtar"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            std::printf("%s is not installed: skipped\n", tool);
            return 77;
        }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
