// The search of every note: the opener agrees with the record codec on every stored form,
// the search finds exactly the lines that hold the text whatever its case (checked against
// opening each note and searching it whole), skips what does not open, and reads the
// editor's note in place of its row.
#include "crypto/cp936.h"
#include "crypto/record_codec.h"
#include "crypto/record_opener.h"
#include "store/note_search.h"
#include "store_fixture.h"
#include "support/through_codec.h"

#include <QRandomGenerator>
#include <QSet>

namespace talvenor::testing {
namespace {

const QString kPassphrase = RecordPassphrase(QStringLiteral("secret77"));

QString sealed(const QString& plain, const QString& passphrase = kPassphrase)
{
    return throughCodec(plain, passphrase, true);
}

TEST(RecordOpener, OpensExactlyWhatTheCodecOpens)
{
    const QString canonical = sealed(QStringLiteral("第一行\r\nHello 世界"));
    QString spaced = canonical;
    spaced.replace(QStringLiteral("  "), QStringLiteral(" \r\n"));
    const QString cases[] = {
        canonical,
        canonical.toLower(),
        spaced,
        QString(canonical).remove(QLatin1Char(' ')),
        QStringLiteral("中") + canonical + QStringLiteral("文"), // read by the codec's own rule
        sealed(QStringLiteral("abcdefghijklmnop")),              // 16 bytes: no zero fill
        sealed(QStringLiteral("wrong key opens to garbage"), RecordPassphrase(QStringLiteral("x"))),
        QStringLiteral("ABC"), // one byte and a dropped digit
        canonical.left(34),    // 17 bytes: not whole blocks
        QStringLiteral("not a note at all"),
        QString(),
    };
    RecordOpener opener(kPassphrase);
    QByteArray plain;
    for (const QString& stored : cases) {
        const QString expected = throughCodec(stored, kPassphrase, false);
        const bool opened = opener.open(stored.toUtf8(), plain);
        if (expected == stored) {
            EXPECT_FALSE(opened) << stored.left(40).toStdString();
            EXPECT_TRUE(plain.isEmpty());
        } else {
            ASSERT_TRUE(opened) << stored.left(40).toStdString();
            EXPECT_EQ(fromNoteBytes(plain), expected);
        }
    }
}

class NoteSearch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("dovex.dll"));
    }
    void make(const Rows& rows) { makeNoteDatabase(path, rows); }
    NoteSearchResult search(const QString& needle,
                            const std::optional<EditorNote>& editor = std::nullopt,
                            int maxHits = kMaxSearchHits)
    {
        Connection db;
        EXPECT_TRUE(db.open(path));
        return searchAllNotes(db, kPassphrase, needle, editor, maxHits);
    }
    // (project, line, column) of every hit.
    static QStringList where(const NoteSearchResult& r)
    {
        QStringList out;
        for (const NoteSearchHit& h : r.hits)
            out << QStringLiteral("%1:%2:%3").arg(h.project).arg(h.line).arg(h.column);
        return out;
    }
    QTemporaryDir dir;
    QString path;
};

TEST_F(NoteSearch, FindsEveryMatchingLineByProjectWhateverTheCase)
{
    make({{QStringLiteral("甲"),
           sealed(QStringLiteral("第一行\r\nHello World\r\n第三行 hello, HELLO"))},
          {QStringLiteral("乙"), sealed(QStringLiteral("世界你好，麒麟\rΑΒΓ 希腊\nＡＢＣ 全角"))},
          {QStringLiteral("丙"), QStringLiteral("plain text that was never sealed: hello")},
          {QStringLiteral("丁"), QString()},
          {QStringLiteral("甲"), sealed(QStringLiteral("a second row of the same name: hello"))}});
    {
        Connection db;
        ASSERT_TRUE(db.open(path));
        ASSERT_TRUE(db.execute(QStringLiteral("INSERT INTO [中心数据库] VALUES ('戊', NULL)")));
    }

    const struct
    {
        QString needle;
        QStringList where;
    } cases[] = {
        {QStringLiteral("hELLo"), {QStringLiteral("甲:1:0"), QStringLiteral("甲:2:4")}},
        {QStringLiteral("麒麟"), {QStringLiteral("乙:0:5")}},
        {QStringLiteral("αβγ"), {QStringLiteral("乙:1:0")}},       // Greek, other case
        {QStringLiteral("ａｂｃ 全"), {QStringLiteral("乙:2:0")}}, // full-width, other case
        {QStringLiteral("第三行 HELLO"), {QStringLiteral("甲:2:0")}},
        {QStringLiteral("hello world!"), {}},
        {QStringLiteral("😀"), {}}, // no note here holds it
        {QString(), {}},
    };
    for (const auto& c : cases) {
        const NoteSearchResult r = search(c.needle);
        ASSERT_TRUE(r.status.ok) << r.status.error.toStdString();
        EXPECT_EQ(where(r), c.where) << c.needle.toStdString();
    }
    const NoteSearchResult r = search(QStringLiteral("hello"));
    EXPECT_EQ(r.notesUnopened, 1); // 丙; 丁 and 戊 are empty notes, the second 甲 is never shown
    EXPECT_EQ(r.hits[1].matches, 2);
    EXPECT_EQ(r.hits[1].lineText, QStringLiteral("第三行 hello, HELLO"));
    EXPECT_EQ(r.hits[1].lineTextColumn, 4);
}

// Characters outside code page 936 are stored as four bytes, whose bytes also look like
// digits and lead bytes: the search finds them, finds the letters that fold to ASCII ones
// (the Kelvin sign, the long s), and a pattern met across characters gives no hit.
TEST_F(NoteSearch, FindsCharactersOutsideCodePage936)
{
    // 0x8181 is a pair whose trail is also a lead byte: before "0" and U+0081 (81 30 81 31)
    // its bytes hold 81 30 81 30, the four bytes of U+0080, across three characters.
    const QString acrossCharacters = fromAnsi("\x81\x81") + QStringLiteral("0\u0081");
    make({{QStringLiteral("甲"), sealed(QStringLiteral("会议😀记录\r\n第二行 𠀀字"))},
          {QStringLiteral("乙"), sealed(QStringLiteral("273 \u212A is 0 °C; ſ for s"))},
          {QStringLiteral("丙"), sealed(QStringLiteral("ḿ ⺁ Ā ā ❤ €"))},
          {QStringLiteral("丁"), sealed(acrossCharacters)}});
    const struct
    {
        QString needle;
        QStringList where;
    } cases[] = {
        {QStringLiteral("😀"), {QStringLiteral("甲:0:2")}},
        {QStringLiteral("😀记"), {QStringLiteral("甲:0:2")}},
        {QStringLiteral("𠀀字"), {QStringLiteral("甲:1:4")}},
        {QStringLiteral("273 k"), {QStringLiteral("乙:0:0")}},  // the Kelvin sign folds to k
        {QStringLiteral("S FOR"), {QStringLiteral("乙:0:15")}}, // the long s folds to s
        {QStringLiteral("ḿ ⺁"), {QStringLiteral("丙:0:0")}},
        {QStringLiteral("ā"), {QStringLiteral("丙:0:4")}}, // Ā (four bytes), then ā
        {QStringLiteral("❤ €"), {QStringLiteral("丙:0:8")}},
        {QStringLiteral("\u0081"), {QStringLiteral("丁:0:2")}},
        {QStringLiteral("\u0080"), {}},
        {QStringLiteral("9"), {}}, // 😀 is 94 39 FC 36, 𠀀 95 32 82 36
        {QStringLiteral("🙂"), {}},
        {QString(QChar(0xD83D)), {QStringLiteral("甲:0:2")}}, // half a pair matches half
    };
    for (const auto& c : cases) {
        const NoteSearchResult r = search(c.needle);
        ASSERT_TRUE(r.status.ok) << r.status.error.toStdString();
        EXPECT_EQ(where(r), c.where) << c.needle.toStdString();
    }
}

TEST_F(NoteSearch, ReadsTheEditorsNoteForItsProjectAndStopsAtTheLimit)
{
    make({{QStringLiteral("甲"), sealed(QStringLiteral("stored: needle"))},
          {QStringLiteral("乙"), sealed(QStringLiteral("needle\r\nneedle\r\nneedle"))}});
    NoteSearchResult r =
        search(QStringLiteral("needle"),
               EditorNote{QStringLiteral("甲"), QStringLiteral("edited\nnot stored yet: NEEDLE")});
    EXPECT_EQ(where(r), (QStringList{QStringLiteral("甲:1:16"), QStringLiteral("乙:0:0"),
                                     QStringLiteral("乙:1:0"), QStringLiteral("乙:2:0")}));
    r = search(QStringLiteral("needle"), std::nullopt, 2);
    EXPECT_EQ(where(r), (QStringList{QStringLiteral("甲:0:8"), QStringLiteral("乙:0:0")}));
    EXPECT_TRUE(r.truncated);
    clearNoteSearchResult(r);
    EXPECT_TRUE(r.hits.empty());
}

// A table far larger than what the search reads at a time (megabytes of notes): the hits
// come in table order, a name repeated far down is not searched again, and the limit
// stops the search wherever it falls.
TEST_F(NoteSearch, KeepsTableOrderRepeatsAndTheLimitOverAWholeLargeTable)
{
    Rows rows;
    QStringList expected;
    const QString filler = QString(40000, QLatin1Char('x')) + QStringLiteral("\n");
    for (int i = 0; i < 60; ++i) {
        const QString project = QStringLiteral("项目%1").arg(i);
        QString note = filler;
        if (i % 7 == 3) {
            note += QStringLiteral("a needle here\n");
            expected << project + QStringLiteral(":1:2");
        }
        rows.push_back({project, i == 20 ? QStringLiteral("never sealed: needle") : sealed(note)});
    }
    // A later row of 项目3, holding the text too: the window never shows it.
    rows.push_back({QStringLiteral("项目3"), sealed(QStringLiteral("needle"))});
    make(rows);

    NoteSearchResult r = search(QStringLiteral("NEEDLE"));
    ASSERT_TRUE(r.status.ok) << r.status.error.toStdString();
    EXPECT_EQ(where(r), expected);
    EXPECT_EQ(r.notesSearched, 60);
    EXPECT_EQ(r.notesUnopened, 1);
    EXPECT_FALSE(r.truncated);

    r = search(QStringLiteral("needle"),
               EditorNote{QStringLiteral("项目58"), QStringLiteral("needle in the editor")});
    QStringList withEditor = expected;
    withEditor.insert(expected.size() - 1, QStringLiteral("项目58:0:0")); // before 项目59
    EXPECT_EQ(where(r), withEditor);

    r = search(QStringLiteral("needle"), std::nullopt, 4);
    EXPECT_EQ(where(r), expected.mid(0, 4));
    EXPECT_TRUE(r.truncated);
    EXPECT_EQ(r.notesSearched, 32); // up to 项目31, whose hit was one too many
}

TEST_F(NoteSearch, ShowsALongLineAroundItsMatch)
{
    const QString line =
        QString(500, QLatin1Char('x')) + QStringLiteral("Target") + QString(500, QChar(0x4E2D));
    make({{QStringLiteral("甲"), sealed(line)}});
    const NoteSearchResult r = search(QStringLiteral("target"));
    ASSERT_EQ(r.hits.size(), 1u);
    EXPECT_EQ(r.hits[0].column, 500);
    EXPECT_LE(r.hits[0].lineText.size(), kHitContext);
    EXPECT_EQ(r.hits[0].lineText.mid(r.hits[0].lineTextColumn, 6), QStringLiteral("Target"));
}

// Notes of letters that have other cases (Latin, Greek, Cyrillic, full-width, Roman
// numerals, some only as four bytes), Chinese, digits and characters above the BMP;
// needles cut from them with their case turned. The search must name exactly the projects whose
// opened note holds the needle.
TEST_F(NoteSearch, AgreesWithSearchingEveryOpenedNote)
{
    const QString alphabet =
        QStringLiteral("aAbBkKsSzZ09 αΑωΩжЖяЯａＡｚＺⅰⅠ中文麒麟?，\u212Aſ😀𠀀ĀāḿǸǹ⺁\u0080\u0081€é");
    QRandomGenerator rng(20261212);
    Rows rows;
    QStringList notes;
    for (int i = 0; i < 120; ++i) {
        QString note;
        const int length = 20 + int(rng.bounded(60));
        for (int k = 0; k < length; ++k) {
            qsizetype at = rng.bounded(int(alphabet.size()));
            if (alphabet[at].isLowSurrogate())
                --at;
            note += alphabet.mid(at, alphabet[at].isHighSurrogate() ? 2 : 1);
        }
        notes << note;
        rows.push_back({QStringLiteral("项目%1").arg(i), sealed(note)});
    }
    make(rows);
    for (int n = 0; n < 60; ++n) {
        const QString& source = notes[int(rng.bounded(int(notes.size())))];
        int length = 1 + int(rng.bounded(4));
        int from = int(rng.bounded(int(source.size()) - length));
        // Whole characters only: half a pair is no character to turn the case of.
        if (source[from].isLowSurrogate())
            --from, ++length;
        if (source[from + length - 1].isHighSurrogate())
            ++length;
        QString needle;
        for (const QChar c : source.mid(from, length))
            needle += c.isSurrogate() ? c : rng.bounded(2) ? c.toUpper() : c.toLower();
        QSet<QString> expected;
        for (int i = 0; i < notes.size(); ++i)
            if (notes[i].contains(needle, Qt::CaseInsensitive))
                expected << QStringLiteral("项目%1").arg(i);
        QSet<QString> found;
        for (const NoteSearchHit& h : search(needle).hits)
            found << h.project;
        EXPECT_EQ(found, expected) << needle.toStdString();
    }
}

TEST(Engine, StreamsRowsWithNullsAndStopsWhenAsked)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dovex.dll"));
    makeNoteDatabase(path, {{QStringLiteral("a"), QStringLiteral("1")},
                            {QStringLiteral("b"), QStringLiteral("2")}});
    Connection db;
    ASSERT_TRUE(db.open(path));
    ASSERT_TRUE(db.execute(QStringLiteral("INSERT INTO [中心数据库] VALUES ('c', NULL)")));
    QStringList seen;
    ASSERT_TRUE(db.forEachRow(selectAllRecordsSql(), [&](const auto& row) {
        seen << QString::fromUtf8(*row[0]) + QLatin1Char('=') +
                    (row[1] ? QString::fromUtf8(*row[1]) : QStringLiteral("null"));
        return true;
    }));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("a=1"), QStringLiteral("b=2"),
                                 QStringLiteral("c=null")}));
    int visits = 0;
    ASSERT_TRUE(db.forEachRow(selectAllRecordsSql(), [&](const auto&) { return ++visits < 2; }));
    EXPECT_EQ(visits, 2);
    EXPECT_FALSE(
        db.forEachRow(QStringLiteral("select * from [中心数据库]; delete from [中心数据库]"),
                      [](const auto&) { return true; }));
}

} // namespace
} // namespace talvenor::testing
