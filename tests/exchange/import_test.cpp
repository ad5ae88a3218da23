// Importing text files and archives: the encodings, and a table of hostile imports, each
// with a sound result or a clear message and, on failure, a data file unchanged to the byte.
#include "exchange/note_export.h"
#include "exchange/text_import.h"
#include "exchange_fixture.h"

#include <QStringEncoder>

#include <zip.h>

#include <functional>

namespace talvenor::testing {
namespace {

// Every encrypted test archive is sealed with this password, and importZip passes it unless a case
// gives another. A case that passes a different password or none therefore differs from the
// archive's own.
const QString kPassword = QStringLiteral("export-pass7");

// Uses Qt's GB18030 encoder, so the CJK text comes out in that code page's bytes rather than
// UTF-8. The import has to recognise and decode these bytes itself.
QByteArray gb18030(const QString& text)
{
    QStringEncoder encoder("GB18030");
    return encoder(text);
}

// Builds UTF-16 by hand, one QChar code unit at a time, so the emoji's surrogate pair goes out as
// two units. When mark is set, the byte order mark (FF FE little-endian, FE FF big-endian) comes
// first. For example, 'A' (0x0041) gives 41 00 little-endian and 00 41 big-endian.
QByteArray utf16(const QString& text, bool littleEndian, bool mark)
{
    QByteArray bytes;
    if (mark)
        bytes = littleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
    for (QChar c : text) {
        const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
        bytes += littleEndian ? lo : hi;
        bytes += littleEndian ? hi : lo;
    }
    return bytes;
}

// One entry of an archive a test writes.
struct ZipEntry
{
    QString name;
    QByteArray bytes;
    // Entries are encrypted by default. A case sets false for a folder entry or for an entry it
    // wants stored in the clear.
    bool encrypted = true;
};

// Writes a ZIP archive with libzip, each entry deflated and, where asked, AES-256
// encrypted under kPassword.
void writeZip(const QString& path, const std::vector<ZipEntry>& entries)
{
    int error = 0;
    // ZIP_TRUNCATE makes an archive that already exists at the path start empty instead of gaining
    // entries.
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // A failed ASSERT here returns only from this helper, not from the test that called it.
    ASSERT_NE(za, nullptr);
    for (const ZipEntry& e : entries) {
        // Passing 0 for freep keeps ownership of the bytes with the caller. libzip reads the
        // source when zip_close runs, and entries still holds the bytes at that point.
        zip_source_t* src =
            zip_source_buffer(za, e.bytes.constData(), zip_uint64_t(e.bytes.size()), 0);
        // The name is passed as UTF-8 and flagged as such, so CJK names and the 300-character name
        // are stored as written.
        const zip_int64_t at = zip_file_add(za, e.name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(at, 0);
        // Deflate at level 9, with encryption added after it, is applied when the archive is
        // written at zip_close.
        ASSERT_EQ(zip_set_file_compression(za, zip_uint64_t(at), ZIP_CM_DEFLATE, 9), 0);
        if (e.encrypted) {
            ASSERT_EQ(zip_file_set_encryption(za, zip_uint64_t(at), ZIP_EM_AES_256,
                                              kPassword.toUtf8().constData()),
                      0);
        }
    }
    // zip_close is where the archive is actually written, so a failure here means no usable
    // archive.
    ASSERT_EQ(zip_close(za), 0);
}

class ImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        dataFile = path(QStringLiteral("dovex.dll"));
        // The seeded project 笔记 occupies the first note, so the projects each test imports follow
        // it from index 1 on.
        makeDataFile(dataFile, {{QStringLiteral("笔记"), QStringLiteral("已有")}});
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    QString dataFile;
};

TEST_F(ImportTest, ReadsEachEncodingAndNamesProjectsAfterTheirFiles)
{
    // The text mixes CJK, ASCII, an emoji outside the BMP and a CRLF, and every encoding must give
    // back all of it. Project names drop only the last .txt or .md suffix, matched in any case:
    // "a.b.txt" becomes a.b. A name that collides with an existing one gets a counter: 笔记 already
    // exists, so the .txt gets "(2)" and the .md "(3)". A name left blank after the suffix goes,
    // like " .txt", takes the default name.
    const QString text = QStringLiteral("中文 text 😀\r\n第二行");
    struct Case
    {
        QString file;
        QByteArray bytes;
        QString project;
        QString text;
    };
    const Case cases[] = {
        {QStringLiteral("笔记.txt"), text.toUtf8(), QStringLiteral("笔记 (2)"), text},
        {QStringLiteral("笔记.md"), text.toUtf8(), QStringLiteral("笔记 (3)"), text},
        {QStringLiteral("bom8.TXT"), "\xEF\xBB\xBF" + text.toUtf8(), QStringLiteral("bom8"), text},
        {QStringLiteral("le.txt"), utf16(text, true, true), QStringLiteral("le"), text},
        {QStringLiteral("be.txt"), utf16(text, false, true), QStringLiteral("be"), text},
        {QStringLiteral("gb.txt"), gb18030(text), QStringLiteral("gb"), text},
        {QStringLiteral("a.b.txt"), "x", QStringLiteral("a.b"), QStringLiteral("x")},
        {QStringLiteral(" .txt"), "y", QStringLiteral("未命名"), QStringLiteral("y")},
    };
    QStringList paths;
    for (const Case& c : cases) {
        paths << path(c.file);
        writeBytes(paths.back(), c.bytes);
    }
    Connection db;
    ASSERT_TRUE(db.open(dataFile));
    // All the files go in one call, so their notes follow one another in the order of paths.
    const ExchangeResult r = importTextFiles(db, testPassphrase(), paths);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    db.close();
    const Notes notes = readNotes(dataFile);
    // One seeded note plus one note per case, in case order, so notes[i + 1] belongs to cases[i].
    ASSERT_EQ(notes.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(notes[i + 1].first, cases[i].project) << cases[i].file.toStdString();
        EXPECT_EQ(notes[i + 1].second, cases[i].text) << cases[i].file.toStdString();
    }
    EXPECT_EQ(r.projects.size(), qsizetype(std::size(cases)));
}

// A hostile import: how to make it, and what must come of it.
struct HostileCase
{
    const char* what;
    // run builds the case's input inside folder, imports it into db and hands back the import's
    // result.
    std::function<ExchangeResult(Connection&, const QString& folder)> run;
    QString messageHas; // empty: the import succeeds
    Notes added;        // on success, the projects added after 笔记
};

// Writes each (name, bytes) pair into folder, then imports all of them in one call. If any write
// fails, it returns a default ExchangeResult without importing.
ExchangeResult importFiles(Connection& db, const QString& folder,
                           const std::vector<std::pair<QString, QByteArray>>& files)
{
    QStringList paths;
    for (const auto& [name, bytes] : files) {
        paths << folder + u'/' + name;
        QFile f(paths.back());
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return {};
    }
    return importTextFiles(db, testPassphrase(), paths);
}

// Writes the entries to folder/a.zip and imports it with password, which is kPassword unless the
// case passes another.
ExchangeResult importZip(Connection& db, const QString& folder,
                         const std::vector<ZipEntry>& entries, const QString& password = kPassword)
{
    const QString archive = folder + QStringLiteral("/a.zip");
    writeZip(archive, entries);
    return importArchive(db, testPassphrase(), archive, password);
}

TEST_F(ImportTest, HostileImportsGetASoundResultOrAClearMessageAndWriteNothing)
{
    // 300 copies of one CJK character; the archive case expects the project to carry the whole
    // name.
    const QString name300 = QString(300, QChar(0x540D));
    const HostileCase cases[] = {
        {"empty file: an empty note, the name kept",
         [](Connection& db, const QString& f) {
             return importFiles(db, f, {{"空.txt", {}}});
         },
         {},
         {{QStringLiteral("空"), QString()}}},
        {"70 MB file: refused by its size, unread",
         [](Connection& db, const QString& f) {
             QFile big(f + QStringLiteral("/巨大.txt"));
             // resize sets the size without writing any content, so the file reaches 70 MB on disk
             // cheaply. The expected refusal is by size alone.
             if (!big.open(QIODevice::WriteOnly) || !big.resize(70LL * 1024 * 1024))
                 return ExchangeResult{};
             big.close();
             return importTextFiles(db, testPassphrase(), {big.fileName()});
         },
         QStringLiteral("「巨大.txt」太大"),
         {}},
        {"a file that fits but makes too long a note",
         [](Connection& db, const QString& f) {
             // One byte past the note limit. The case's description says such a file still fits
             // the size allowed for an import file.
             return importFiles(db, f, {{"长.txt", QByteArray(kMaxNoteBytes + 1, 'a')}});
         },
         QStringLiteral("「长.txt」太长"),
         {}},
        {"invalid UTF-8 is read as GB18030",
         [](Connection& db, const QString& f) {
             return importFiles(db, f, {{"gb.txt", gb18030(QStringLiteral("中文记录"))}});
         },
         {},
         {{QStringLiteral("gb"), QStringLiteral("中文记录")}}},
        {"invalid UTF-8 after a UTF-8 mark",
         [](Connection& db, const QString& f) {
             // After the UTF-8 mark, C3 opens a two-byte sequence but 28 is no continuation byte.
             // The mark rules out a GB18030 fallback, so the import must refuse.
             return importFiles(db, f,
                                {{"bad.txt", "\xEF\xBB\xBF"
                                             "ok\xC3\x28"}});
         },
         QStringLiteral("「bad.txt」以 UTF-8 标记开头"),
         {}},
        {"UTF-16 without a mark: its NULs would cut the note",
         [](Connection& db, const QString& f) {
             // "hello" without a mark comes out as 68 00 65 00 …, bytes whose NULs would end the
             // note at the first letter.
             return importFiles(db, f, {{"u16.txt", utf16(QStringLiteral("hello"), true, false)}});
         },
         QStringLiteral("「u16.txt」含有空字符"),
         {}},
        {"UTF-16 with a mark and an odd byte",
         [](Connection& db, const QString& f) {
             // The literal is split so that 'a' is not read as part of the \xFE escape. What
             // follows the mark is an odd number of bytes, which cannot make whole UTF-16 units.
             return importFiles(db, f,
                                {{
                                    "odd.txt",
                                    "\xFF\xFE"
                                    "a\0b",
                                }});
         },
         QStringLiteral("「odd.txt」以 UTF-16 标记开头"),
         {}},
        {"a name of 300 characters is kept whole",
         [name300](Connection& db, const QString& f) {
             return importZip(db, f, {{name300 + QStringLiteral(".txt"), "long name"}});
         },
         {},
         {{name300, QStringLiteral("long name")}}},
        {"a file that is no text file",
         [](Connection& db, const QString& f) {
             return importFiles(db, f, {{"x.exe", "MZ"}});
         },
         QStringLiteral("「x.exe」不是 .txt 或 .md 文件"),
         {}},
        {"all or nothing: a good file, then a refused one",
         [](Connection& db, const QString& f) {
             // good.txt is valid and bad.txt fails later in the same call. The empty added list
             // and the byte-equal data file show that good.txt did not land either.
             return importFiles(db, f,
                                {{"good.txt", "fine"},
                                 {"bad.txt", "\xFF\xFE"
                                             "x"}});
         },
         QStringLiteral("「bad.txt」"),
         {}},
        {"an archive entry that escapes with ../",
         [](Connection& db, const QString& f) {
             return importZip(db, f, {{"ok.txt", "fine"}, {"../evil.txt", "evil"}});
         },
         QStringLiteral("「../evil.txt」指向压缩文件以外的位置"),
         {}},
        {"an archive entry with an absolute path",
         [](Connection& db, const QString& f) {
             return importZip(db, f, {{"/etc/evil.txt", "evil"}});
         },
         QStringLiteral("指向压缩文件以外的位置"),
         {}},
        {"an archive entry with a drive letter",
         [](Connection& db, const QString& f) {
             // A backslash path with a drive letter must be refused like the absolute path.
             return importZip(db, f, {{"C:\\evil.txt", "evil"}});
         },
         QStringLiteral("指向压缩文件以外的位置"),
         {}},
        {"an entry in a folder of the archive takes its own name",
         [](Connection& db, const QString& f) {
             // A folder entry with no data comes first. The file inside the folder becomes a
             // project named after its base name alone, without the folder or the suffix.
             return importZip(db, f, {{"dir/", {}, false}, {"dir/sub.md", "in a folder"}});
         },
         {},
         {{QStringLiteral("sub"), QStringLiteral("in a folder")}}},
        {"a ZIP bomb: refused before it is inflated",
         [](Connection& db, const QString& f) {
             // 60 MB of NULs deflates to a tiny entry, and the case expects refusal before any
             // inflating.
             return importZip(db, f, {{"bomb.txt", QByteArray(60 * 1024 * 1024, '\0')}});
         },
         QStringLiteral("「bomb.txt」解压后异常巨大"),
         {}},
        {"an archive entry beyond a note's size",
         [](Connection& db, const QString& f) {
             // Stored in the clear, one byte over kMaxImportFileBytes, so only the size rule can
             // refuse it.
             return importZip(db, f,
                              {{"big.txt", QByteArray(kMaxImportFileBytes + 1, 'a'), false}});
         },
         QStringLiteral("「big.txt」太大"),
         {}},
        {"a wrong archive password",
         [](Connection& db, const QString& f) {
             return importZip(db, f, {{"a.txt", "secret"}}, QStringLiteral("wrong-pass7"));
         },
         QStringLiteral("密码不正确"),
         {}},
        {"no password for an encrypted archive",
         [](Connection& db, const QString& f) {
             // An empty password gets the same message as a wrong one.
             return importZip(db, f, {{"a.txt", "secret"}}, QString());
         },
         QStringLiteral("密码不正确"),
         {}},
        {"a file that is no archive",
         [](Connection& db, const QString& f) {
             const QString p = f + QStringLiteral("/not.zip");
             QFile z(p);
             // The contents begin with the ZIP signature letters "PK" but are not an archive.
             if (!z.open(QIODevice::WriteOnly) || z.write("PK not really") < 0)
                 return ExchangeResult{};
             z.close();
             return importArchive(db, testPassphrase(), p, kPassword);
         },
         QStringLiteral("不是有效的 ZIP 压缩文件"),
         {}},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        // Both the raw bytes and the parsed notes are taken before the case runs. The bytes are
        // for the failure check, the notes for the success check.
        const QByteArray before = fileBytes(dataFile);
        const Notes notesBefore = readNotes(dataFile);
        ExchangeResult r;
        {
            // The connection closes at the end of this block, before any check reads the data
            // file.
            Connection db;
            ASSERT_TRUE(db.open(dataFile));
            r = c.run(db, folder.path());
        }
        // An empty messageHas marks a case that must succeed.
        if (c.messageHas.isEmpty()) {
            ASSERT_TRUE(r.ok) << r.message.toStdString();
            Notes expected = notesBefore;
            expected.insert(expected.end(), c.added.begin(), c.added.end());
            EXPECT_EQ(readNotes(dataFile), expected);
            // Back to one project for the next case.
            Connection db;
            ASSERT_TRUE(db.open(dataFile));
            for (const auto& added : c.added)
                ASSERT_TRUE(db.execute(deleteRecordWithValuesSql(), {added.first}));
        } else {
            EXPECT_FALSE(r.ok);
            EXPECT_TRUE(r.message.contains(c.messageHas)) << r.message.toStdString();
            // Every failure message starts with the same prefix, whatever the cause.
            EXPECT_TRUE(r.message.startsWith(QStringLiteral("导入失败：")))
                << r.message.toStdString();
            // On failure the data file must be identical to the byte, not just hold the same
            // notes.
            EXPECT_EQ(fileBytes(dataFile), before);
        }
    }
}

TEST(ImportedText, AnEntryThatGivesMoreThanItDeclaredIsRefused)
{
    // The sizes in both headers of a stored entry say 4 bytes; its data is 5.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString archive = dir.filePath(QStringLiteral("lie.zip"));
    {
        int error = 0;
        // No encryption, so the import below is given an empty password.
        zip_t* za = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE, &error);
        ASSERT_NE(za, nullptr);
        const char data[] = "abcde";
        zip_source_t* src = zip_source_buffer(za, data, 5, 0);
        ASSERT_GE(zip_file_add(za, "lie.txt", src, 0), 0);
        // Stored uncompressed, so both the compressed and the uncompressed size are the 5 data
        // bytes.
        ASSERT_EQ(zip_set_file_compression(za, 0, ZIP_CM_STORE, 0), 0);
        ASSERT_EQ(zip_close(za), 0);
    }
    const QString dataFile = dir.filePath(QStringLiteral("d.dll"));
    makeDataFile(dataFile, {});
    const QByteArray before = fileBytes(dataFile);
    QByteArray zipBytes = fileBytes(archive);
    // Local header: sizes at 18 (compressed) and 22; central header ("PK\1\2"): 20 and 24.
    const qsizetype central = zipBytes.indexOf("PK\x01\x02");
    ASSERT_GT(central, 0);
    // Only the uncompressed sizes are patched, the local one at 22 and the central one at
    // central+24. The fields are little-endian and 5 fits the low byte, so changing one byte each
    // makes them 4. The compressed sizes stay 5, so reading the data yields 5 bytes against the 4
    // declared.
    for (qsizetype at : {qsizetype(22), central + 24})
        zipBytes[at] = 4;
    writeBytes(archive, zipBytes);
    Connection db;
    ASSERT_TRUE(db.open(dataFile));
    const ExchangeResult r = importArchive(db, testPassphrase(), archive, QString());
    EXPECT_FALSE(r.ok);
    // Only a non-empty message is required; the test checks no particular wording.
    EXPECT_FALSE(r.message.isEmpty());
    db.close();
    // The refused archive must leave the data file byte-identical.
    EXPECT_EQ(fileBytes(dataFile), before);
}

} // namespace
} // namespace talvenor::testing
