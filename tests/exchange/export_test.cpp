// Exporting the notes of a data file: the encrypted archive (read back by the import and
// checked for what must not be in it) and the plain folder, and failures that leave
// nothing behind.
#include "exchange/note_export.h"
#include "exchange/text_import.h"
#include "exchange_fixture.h"

#include <zip.h>

#include <unistd.h>

namespace talvenor::testing {
namespace {

// The tests build a data file of the five sample notes sealed under testPassphrase(), export it
// through a note source, and check the output's bytes, entry names, file modes and what the import
// makes of it. The sources are DataFileNotes over an open connection, MemoryNotes over the sample
// list, and FailingNotes, which wraps MemoryNotes and fails one index to drive the error paths.
// SetUp gives each test a fresh temporary folder with an empty outFolder, so listings of outFolder
// can be compared exactly.
const QString kPassword = QStringLiteral("export-pass7");

// The notes cover CRLF, emoji and a character outside the BMP, two names that come out the same
// ignoring case once made safe ("a/b:c" and "A/B:C" both give a_b_c), and an empty note.
Notes sampleNotes()
{
    return {
        {QStringLiteral("日记"), QStringLiteral("今天下雨。\r\n第二行")},
        {QStringLiteral("表情"), QStringLiteral("笑 😀 𠀀 end")},
        {QStringLiteral("a/b:c"), QStringLiteral("slash and colon")},
        {QStringLiteral("A/B:C"), QStringLiteral("same name but the case")},
        {QStringLiteral("空"), QString()},
    };
}

// A source whose note index failAt cannot be read.
class FailingNotes final : public NoteSource
{
public:
    // failAt is an index into sampleNotes() order: 2 is "a/b:c", 4 is the last note, "空".
    explicit FailingNotes(int failAt) : m_notes(sampleNotes()), m_failAt(failAt) {}
    DbResult projectNames(QStringList& names) override { return m_notes.projectNames(names); }
    // Every index but failAt goes to the wrapped notes; failAt gets an IoError failure, so the
    // export meets a read error partway through.
    DbResult noteText(int index, QString& text) override
    {
        if (index == m_failAt)
            return DbResult::failure(DbFailure::IoError, QStringLiteral("read failed"));
        return m_notes.noteText(index, text);
    }

private:
    MemoryNotes m_notes;
    int m_failAt;
};

class ExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // makeDataFile creates this file fresh, so the name is only a path here.
        dataFile = path(QStringLiteral("dovex.dll"));
        makeDataFile(dataFile, sampleNotes());
        outFolder = path(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(outFolder));
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    QString dataFile;
    QString outFolder;
};

TEST_F(ExportTest, ArchiveHoldsEveryNoteEncryptedAndImportsBackTheSame)
{
    const QString archive = outFolder + QStringLiteral("/全部记录.zip");
    {
        Connection db;
        ASSERT_TRUE(db.open(dataFile));
        DataFileNotes notes(db, testPassphrase());
        const ExchangeResult r = exportToArchive(notes, archive, kPassword);
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        // count is the number of notes written, one per sample note, the empty one included.
        EXPECT_EQ(r.count, 5);
        // One note in plain per sealing thread at most, however many notes there are.
        EXPECT_GE(r.peakPlainNotes, 1);
        EXPECT_LE(r.peakPlainNotes, exportSealingThreads());
    }
    EXPECT_EQ(entriesOf(outFolder), QStringList{QStringLiteral("全部记录.zip")});
    EXPECT_EQ(fileMode(archive), 0600);

    // Each AE-2 extra field is expected twice per entry, once in the local header and once in the
    // central directory: 2 × 5 notes = 10.
    const QByteArray bytes = fileBytes(archive);
    // Every entry AES-256 under WinZip's AE-2: the extra field 0x9901, vendor version 2,
    // "AE", strength 3 (256 bits).
    EXPECT_EQ(bytes.count(QByteArray("\x01\x99\x07\x00\x02\x00"
                                     "AE\x03",
                                     9)),
              2 * 5);
    // The size test skips the empty note; each longer text is searched whole and by its first four
    // characters, so no plain prefix may reach the archive either.
    for (const auto& [name, text] : sampleNotes())
        if (text.size() > 3) {
            EXPECT_FALSE(bytes.contains(text.toUtf8())) << name.toStdString();
            EXPECT_FALSE(bytes.contains(text.left(4).toUtf8())) << name.toStdString();
        }

    // The entries' names, as a user sees them.
    int error = 0;
    // libzip opens the archive read-only only to list entry names; zip_discard then closes it
    // without writing.
    zip_t* za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &error);
    ASSERT_NE(za, nullptr);
    QStringList names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i)
        names << QString::fromUtf8(zip_get_name(za, zip_uint64_t(i), 0));
    zip_discard(za);
    // Names follow note order; "A/B:C" gets " (2)" because its safe name collides with a_b_c
    // ignoring case.
    EXPECT_EQ(names, (QStringList{QStringLiteral("日记.txt"), QStringLiteral("表情.txt"),
                                  QStringLiteral("a_b_c.txt"), QStringLiteral("A_B_C (2).txt"),
                                  QStringLiteral("空.txt")}));

    // Imported into a data file that already has 日记: the texts come back exactly.
    const QString other = path(QStringLiteral("other.dll"));
    // The target already holds 日记, so the imported note of that name must be renamed rather than
    // merged.
    makeDataFile(other, {{QStringLiteral("日记"), QStringLiteral("old")}});
    {
        Connection db;
        ASSERT_TRUE(db.open(other));
        const ExchangeResult r = importArchive(db, testPassphrase(), archive, kPassword);
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        // Imported projects are named after the entry's file stem, not the original project name:
        // "a/b:c" comes back as a_b_c, and 日记 as 日记 (2).
        EXPECT_EQ(r.projects, (QStringList{QStringLiteral("日记 (2)"), QStringLiteral("表情"),
                                           QStringLiteral("a_b_c"), QStringLiteral("A_B_C (2)"),
                                           QStringLiteral("空")}));
    }
    const Notes expected = {
        {QStringLiteral("日记"), QStringLiteral("old")},
        {QStringLiteral("日记 (2)"), QStringLiteral("今天下雨。\r\n第二行")},
        {QStringLiteral("表情"), QStringLiteral("笑 😀 𠀀 end")},
        {QStringLiteral("a_b_c"), QStringLiteral("slash and colon")},
        {QStringLiteral("A_B_C (2)"), QStringLiteral("same name but the case")},
        {QStringLiteral("空"), QString()},
    };
    // readNotes lists in table order, so the old row comes first and the imported ones follow in
    // archive order.
    EXPECT_EQ(readNotes(other), expected);
}

// Two rows are added: a second 日记 after the first, and a "plain" row whose stored value was never
// sealed.
TEST_F(ExportTest, TheFirstRowOfANameIsExportedAndAStoredValueThatIsNoNoteAsStored)
{
    {
        Connection db;
        ASSERT_TRUE(db.open(dataFile));
        ASSERT_TRUE(db.execute(
            insertRecordWithValuesSql(),
            {QStringLiteral("日记"), *sealText(QStringLiteral("a later row"), testPassphrase())}));
        ASSERT_TRUE(db.execute(insertRecordWithValuesSql(),
                               {QStringLiteral("plain"), QStringLiteral("not sealed")}));
    }
    Connection db;
    ASSERT_TRUE(db.open(dataFile));
    DataFileNotes notes(db, testPassphrase());
    QStringList names;
    ASSERT_TRUE(notes.projectNames(names));
    // Seven rows give six names: the repeated 日记 counts once, at the place of its first row.
    ASSERT_EQ(names.size(), 6);
    EXPECT_EQ(names[0], QStringLiteral("日记"));
    EXPECT_EQ(names[5], QStringLiteral("plain"));
    QString text;
    ASSERT_TRUE(notes.noteText(0, text));
    // Index 0 yields the first 日记 row's text, not "a later row".
    EXPECT_EQ(text, QStringLiteral("今天下雨。\r\n第二行"));
    ASSERT_TRUE(notes.noteText(5, text));
    // The value cannot be opened as a sealed note, so it is returned as stored.
    EXPECT_EQ(text, QStringLiteral("not sealed"));
}

TEST_F(ExportTest, FolderHoldsOwnerOnlyPlainFiles)
{
    const QString folder = outFolder + QStringLiteral("/记录");
    MemoryNotes notes(sampleNotes());
    const ExchangeResult r = exportToFolder(notes, folder);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(entriesOf(outFolder), QStringList{QStringLiteral("记录")});
    EXPECT_EQ(fileMode(folder), 0700);
    // entriesOf sorts by name, so ASCII capitals come before lower case and CJK names follow by
    // code point; this is not export order.
    EXPECT_EQ(entriesOf(folder),
              (QStringList{QStringLiteral("A_B_C (2).txt"), QStringLiteral("a_b_c.txt"),
                           QStringLiteral("日记.txt"), QStringLiteral("空.txt"),
                           QStringLiteral("表情.txt")}));
    for (const QString& file : entriesOf(folder))
        EXPECT_EQ(fileMode(folder + u'/' + file), 0600) << file.toStdString();
    EXPECT_EQ(fileBytes(folder + QStringLiteral("/表情.txt")),
              QStringLiteral("笑 😀 𠀀 end").toUtf8());
    // An empty note still gets a file, of zero bytes.
    EXPECT_EQ(fileBytes(folder + QStringLiteral("/空.txt")), QByteArray());

    // A folder that exists is never written into.
    const ExchangeResult again = exportToFolder(notes, folder);
    EXPECT_FALSE(again.ok);
    EXPECT_TRUE(again.message.contains(QStringLiteral("已经存在"))) << again.message.toStdString();
    EXPECT_EQ(entriesOf(folder).size(), 5);
}

TEST_F(ExportTest, AFailureLeavesNothingAndSaysWhatFailed)
{
    const QString archive = outFolder + QStringLiteral("/a.zip");
    const QString folder = outFolder + QStringLiteral("/f");
    {
        // Reading index 2 fails; the message must name the project as stored, "a/b:c", not its
        // safe file name.
        FailingNotes notes(2);
        const ExchangeResult r = exportToArchive(notes, archive, kPassword);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.message.contains(QStringLiteral("a/b:c"))) << r.message.toStdString();
        // Even a failed run keeps at most one plain note per sealing thread.
        EXPECT_LE(r.peakPlainNotes, exportSealingThreads());
    }
    {
        FailingNotes notes(2);
        const ExchangeResult r = exportToFolder(notes, folder);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.message.contains(QStringLiteral("a/b:c"))) << r.message.toStdString();
    }
    {
        MemoryNotes notes(sampleNotes());
        // An empty export password and a source with no notes are both refused.
        EXPECT_FALSE(exportToArchive(notes, archive, QString()).ok);
        MemoryNotes none({});
        EXPECT_FALSE(exportToArchive(none, archive, kPassword).ok);
    }
    // None of the failed runs may leave an archive, a folder or a temporary file in outFolder.
    EXPECT_TRUE(entriesOf(outFolder).isEmpty()) << entriesOf(outFolder).join(u',').toStdString();

    // An archive that replaces an older one: the old one stays whole when the new fails.
    writeBytes(archive, "older archive");
    // The failure comes at the last note, after all others were read and sealed, so the old
    // archive must survive a late failure too.
    FailingNotes failsAtTheLast(4);
    EXPECT_FALSE(exportToArchive(failsAtTheLast, archive, kPassword).ok);
    EXPECT_EQ(fileBytes(archive), QByteArray("older archive"));
    EXPECT_EQ(entriesOf(outFolder), QStringList{QStringLiteral("a.zip")});

    // A folder that is not there: said, and nothing made.
    {
        MemoryNotes notes(sampleNotes());
        const QString missing = outFolder + QStringLiteral("/missing");
        // The parent folder is missing; both exports must fail with the export-failure prefix and
        // create nothing.
        const ExchangeResult a =
            exportToArchive(notes, missing + QStringLiteral("/a.zip"), kPassword);
        EXPECT_FALSE(a.ok);
        EXPECT_TRUE(a.message.startsWith(QStringLiteral("导出失败："))) << a.message.toStdString();
        const ExchangeResult f = exportToFolder(notes, missing + QStringLiteral("/f"));
        EXPECT_FALSE(f.ok);
        EXPECT_TRUE(f.message.startsWith(QStringLiteral("导出失败："))) << f.message.toStdString();
        EXPECT_EQ(entriesOf(outFolder), QStringList{QStringLiteral("a.zip")});
    }

    // A folder that cannot be written (root writes anywhere: then only the above).
    ASSERT_TRUE(QFile::setPermissions(outFolder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    MemoryNotes good(sampleNotes());
    const ExchangeResult r = exportToArchive(good, outFolder + QStringLiteral("/b.zip"), kPassword);
    const ExchangeResult f = exportToFolder(good, outFolder + QStringLiteral("/g"));
    // Permissions are restored before any check, so no early return can leave a folder the
    // temporary dir cannot clean up.
    ASSERT_TRUE(QFile::setPermissions(outFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner));
    // Root ignores the mode bits and may succeed, so the outcome is checked only for other users.
    if (::geteuid() != 0) {
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.message.startsWith(QStringLiteral("导出失败："))) << r.message.toStdString();
        EXPECT_FALSE(f.ok);
        EXPECT_TRUE(f.message.startsWith(QStringLiteral("导出失败："))) << f.message.toStdString();
        EXPECT_EQ(entriesOf(outFolder), QStringList{QStringLiteral("a.zip")});
    }
}

} // namespace
} // namespace talvenor::testing
