// Code page 936: known characters both ways, and agreement with ICU's Windows code page
// 936 table ("windows-936-2000") over the whole BMP and every two-byte sequence, one
// character at a time and inside the ASCII runs the bulk paths convert eight or sixteen
// at a time.
#include "crypto/cp936.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <gtest/gtest.h>
#include <vector>

using namespace talvenor;

namespace {

// Not QString::fromUtf16, which would drop a leading byte order mark.
QString u16(std::u16string_view s)
{
    return QString(reinterpret_cast<const QChar*>(s.data()), qsizetype(s.size()));
}

struct EncodeCase
{
    const char* what;
    std::u16string_view text;
    const char* hex; // the expected bytes
};

const EncodeCase kEncodeCases[] = {
    {"empty", u"", ""},
    {"ascii", u"Az09 ~", "417a3039207e"},
    {"nul is a byte", std::u16string_view(u"a\0b", 3), "610062"},
    {"chinese", u"中文记录", "d6d0cec4bcc7c2bc"},
    {"euro sign", u"\u20AC", "80"},
    {"e acute", u"\u00E9", "a8a6"},
    {"private use at 0xFF", u"\uF8F5", "ff"},
    {"emoji is one question mark", u"a\U0001F600b", "613f62"},
    {"lone high surrogate", u"\xD800x", "3f78"},
    {"lone low surrogate", u"x\xDC00", "783f"},
    {"high surrogate at the end", u"x\xD83D", "783f"},
    {"two high surrogates", u"\xD83D\xD83D\xDE00", "3f3f"},
    {"unmapped letter", u"\u0100", "3f"},
    // ICU's own substitution drops default-ignorable characters; the code page gives '?'.
    {"soft hyphen", u"\u00AD", "3f"},
    {"byte order mark", u"\uFEFF", "3f"},
};

TEST(Cp936, EncodesKnownCharacters)
{
    for (const auto& c : kEncodeCases)
        EXPECT_EQ(toAnsi(u16(c.text)).toHex(), QByteArray(c.hex)) << c.what;
}

struct DecodeCase
{
    const char* what;
    const char* hex;
    std::u16string_view text;
};

const DecodeCase kDecodeCases[] = {
    {"empty", "", u""},
    {"nul kept", "6100620000", std::u16string_view(u"a\0b\0\0", 5)},
    {"chinese", "d6d0cec4", u"中文"},
    {"euro sign", "80", u"\u20AC"},
    {"0xFF", "ff", u"\uF8F5"},
    {"lead at the end", "41d6", u"A?"},
    {"lead before ascii", "d63041", u"?0A"},
    {"lead before 0x7F", "817f", u"?\x7F"},
    {"lead before 0xFF", "81ff", u"?\uF8F5"},
    {"lead, pair, lone lead", "81d6d0", u"\u4F52?"},
    {"lead before 0x80 trail", "8180", u"\u4E90"},
    {"user-defined area", "aaa1", u"\uE000"},
};

TEST(Cp936, ThisPlatformHasTheConverterTheProgramNeedsToStart)
{
    EXPECT_TRUE(codePage936Available());
}

TEST(Cp936, DecodesKnownBytes)
{
    for (const auto& c : kDecodeCases)
        EXPECT_EQ(fromAnsi(QByteArray::fromHex(c.hex)), u16(c.text)) << c.what;
}

// Long mixed texts take the bulk ASCII paths at every offset and length.
TEST(Cp936, MixedTextsRoundTrip)
{
    for (int run = 0; run < 40; ++run) {
        QString text;
        for (int k = 0; k < 5; ++k)
            text += QString(run + k, QChar(u'a' + k)) + u16(u"记录\u20AC");
        const QByteArray bytes = toAnsi(text);
        EXPECT_EQ(bytes.size(), text.size() + 2 * 5) << run;
        EXPECT_EQ(fromAnsi(bytes), text) << run;
    }
}

class Cp936AgainstIcu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QStringEncoder("windows-936-2000").isValid())
            GTEST_SKIP() << "Qt without ICU: no reference converter";
    }
};

TEST_F(Cp936AgainstIcu, EveryBmpCharacterEncodesAsIcuDoes)
{
    QStringEncoder icu("windows-936-2000", QStringEncoder::Flag::Stateless);
    for (int u = 0; u < 0x10000; ++u) {
        if (QChar::isSurrogate(char32_t(u)))
            continue;
        const QString text{QChar(char16_t(u))};
        QByteArray expected = icu.encode(text);
        if (expected.isEmpty()) // a default-ignorable character ICU skips
            expected = "?";
        const QByteArray ours = toAnsi(text);
        ASSERT_EQ(ours.toHex(), expected.toHex()) << "U+" << std::hex << u;
        if (ours != "?" || u == '?') {
            ASSERT_EQ(fromAnsi(ours), text) << "U+" << std::hex << u;
        }
    }
}

TEST_F(Cp936AgainstIcu, EveryTwoByteSequenceDecodesAsIcuDoes)
{
    QStringDecoder icu("windows-936-2000", QStringDecoder::Flag::Stateless);
    for (int b1 = 0; b1 < 0x100; ++b1)
        for (int b2 = 0; b2 < 0x100; ++b2) {
            // The trailing 'A' shows whether the second byte was taken as a trail.
            const char seq[3] = {char(b1), char(b2), 'A'};
            QString expected = icu.decode(QByteArrayView(seq, 3));
            expected.replace(QChar(0xFFFD), u'?');
            ASSERT_EQ(fromAnsi(QByteArrayView(seq, 3)), expected) << std::hex << b1 << " " << b2;
        }
}

// The bulk paths convert ASCII runs eight characters (encoding) or sixteen bytes (decoding)
// at a time; a character that is not ASCII must leave the run at whatever offset of the
// run it stands. Every character is put after 16 + offset ASCII letters, so that it falls
// at that offset of the third block of its run, with letters after it to fill the block.
constexpr int kEncodeBlock = 8;
constexpr int kDecodeBlock = 16;

// n ASCII letters, starting at a different one for each character.
QString letters(int n, int start)
{
    QString s(n, Qt::Uninitialized);
    for (int k = 0; k < n; ++k)
        s[k] = QChar(u'a' + (start + k) % 26);
    return s;
}

// n bytes of 0x20-0x3F: ASCII that is no trail byte, so a lead byte before them stays alone.
QByteArray nonTrailAscii(int n, int start)
{
    QByteArray s(n, Qt::Uninitialized);
    for (int k = 0; k < n; ++k)
        s[k] = char(0x20 + (start + k) % 32);
    return s;
}

// A character and the bytes it must give, a byte sequence and the text it must give.
using Encoding = std::vector<std::pair<QString, QByteArray>>;
using Decoding = std::vector<std::pair<QByteArray, QString>>;

// Every character after 16 + offset letters, for every offset, converted in one text.
void expectEncodedInsideRuns(const Encoding& table, QByteArray (*ours)(QStringView))
{
    for (int offset = 0; offset < kEncodeBlock; ++offset) {
        QString text;
        QByteArray bytes;
        for (size_t k = 0; k < table.size(); ++k) {
            const QString run = letters(2 * kEncodeBlock + offset, int(k));
            text += run + table[k].first;
            bytes += run.toLatin1() + table[k].second;
        }
        const QString tail = letters(kEncodeBlock, 0);
        text += tail;
        bytes += tail.toLatin1();
        const QByteArray got = ours(text);
        if (got == bytes)
            continue;
        // Name the first character that came out wrong.
        qsizetype at = 0;
        while (at < got.size() && at < bytes.size() && got[at] == bytes[at])
            ++at;
        ADD_FAILURE() << "offset " << offset << ": bytes differ from byte " << at << ", ours "
                      << got.mid(at, 12).toHex().constData() << ", expected "
                      << bytes.mid(at, 12).toHex().constData();
        return;
    }
}

// Every byte sequence after 32 + offset bytes of ASCII, for every offset, in one text.
void expectDecodedInsideRuns(const Decoding& table, QString (*ours)(QByteArrayView))
{
    for (int offset = 0; offset < kDecodeBlock; ++offset) {
        QByteArray bytes;
        QString text;
        for (size_t k = 0; k < table.size(); ++k) {
            const QByteArray run = nonTrailAscii(2 * kDecodeBlock + offset, int(k));
            bytes += run + table[k].first;
            text += QString::fromLatin1(run) + table[k].second;
        }
        const QByteArray tail = nonTrailAscii(kDecodeBlock, 0);
        bytes += tail;
        text += QString::fromLatin1(tail);
        const QString got = ours(bytes);
        if (got == text)
            continue;
        qsizetype at = 0;
        while (at < got.size() && at < text.size() && got[at] == text[at])
            ++at;
        ADD_FAILURE() << "offset " << offset << ": texts differ from character " << at << ", ours "
                      << got.mid(at, 8).toStdString() << ", expected "
                      << text.mid(at, 8).toStdString();
        return;
    }
}

// ICU's code page 936 bytes of every character from U+0080, one character at a time:
// never a bulk path on ICU's side.
Encoding icuCodePage936Bytes()
{
    QStringEncoder icu("windows-936-2000", QStringEncoder::Flag::Stateless);
    Encoding table;
    for (int u = 0x80; u < 0x10000; ++u) {
        const QString c{QChar(char16_t(u))};
        const QByteArray bytes = QChar::isSurrogate(char32_t(u)) ? QByteArray() : icu.encode(c);
        // A lone surrogate, or a default-ignorable character ICU skips, is one '?'.
        table.emplace_back(c, bytes.isEmpty() ? QByteArray("?") : bytes);
    }
    return table;
}

// Every byte sequence of a character of code page 936, and every high byte alone (before
// ASCII that is no trail byte), with ICU's text of it.
Decoding icuCodePage936Texts()
{
    QStringDecoder icu("windows-936-2000", QStringDecoder::Flag::Stateless);
    Decoding table;
    auto add = [&](QByteArray bytes) {
        QString text = icu.decode(bytes);
        text.replace(QChar(0xFFFD), u'?');
        if (text.isEmpty()) // ICU holds a lead byte at the end back for more
            text = QStringLiteral("?");
        table.emplace_back(std::move(bytes), std::move(text));
    };
    for (int b = 0x80; b <= 0xFF; ++b)
        add(QByteArray(1, char(b)));
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail)
            if (trail != 0x7F) {
                const char pair[2] = {char(lead), char(trail)};
                add(QByteArray(pair, 2));
            }
    return table;
}

TEST_F(Cp936AgainstIcu, EveryBmpCharacterEncodesAsIcuDoesInsideAsciiRuns)
{
    expectEncodedInsideRuns(icuCodePage936Bytes(), &toAnsi);
}

TEST_F(Cp936AgainstIcu, EveryCharacterDecodesAsIcuDoesInsideAsciiRuns)
{
    expectDecodedInsideRuns(icuCodePage936Texts(), &fromAnsi);
}

// ---- Note bytes: code page 936, and GB18030's four bytes for every other character -------

const EncodeCase kNoteEncodeCases[] = {
    {"empty", u"", ""},
    {"code page 936 text keeps its bytes", u"Az 中文\u20AC\u00E9\uF8F5", "417a20d6d0cec480a8a6ff"},
    {"emoji", u"a\U0001F600b", "619439fc3662"},
    {"first ideograph of plane 2", u"\U00020000", "95328236"},
    {"first and last character above the BMP", u"\U00010000\U0010FFFF", "90308130e3329a35"},
    {"first four-byte character", u"\u0080", "81308130"},
    {"letter outside code page 936", u"\u0100", "81308b38"},
    {"soft hyphen", u"\u00AD", "81308532"},
    {"replacement character", u"\uFFFD", "8431a437"},
    {"last BMP character", u"\uFFFF", "8431a439"},
    // GB18030 gives U+1E3F the two bytes A8BC, which code page 936 reads as U+E7C7: U+1E3F
    // takes the four bytes GB18030 gives U+E7C7, which keeps A8BC.
    {"character on a private use character's two bytes", u"\u1E3F", "8135f437"},
    {"that private use character", u"\uE7C7", "a8bc"},
    {"lone high surrogate", u"\xD800x", "3f78"},
    {"lone low surrogate", u"x\xDC00", "783f"},
    {"high surrogate at the end", u"x\xD83D", "783f"},
    {"two high surrogates, then a pair", u"\xD83D\xD83D\xDE00", "3f9439fc36"},
};

TEST(NoteBytes, EncodeKnownCharacters)
{
    for (const auto& c : kNoteEncodeCases)
        EXPECT_EQ(toNoteBytes(u16(c.text)).toHex(), QByteArray(c.hex)) << c.what;
}

const DecodeCase kNoteDecodeCases[] = {
    {"emoji between Chinese", "d6d09439fc36cec4", u"中\U0001F600文"},
    {"four bytes after ascii and before a pair", "419439fc36d6d0", u"A\U0001F600中"},
    {"two in a row", "9439fc3695328236", u"\U0001F600\U00020000"},
    {"cut short at the end", "419439fc", u"A?9?"},
    {"past the last BMP sequence", "8431a530", u"?1?0"},
    {"between the BMP and the planes", "85308130", u"?0?0"},
    {"past U+10FFFF", "e3329a36", u"?2?6"},
    {"lead and digit before ascii", "813041", u"?0A"},
    {"lead and digit before a pair", "8130d6d0", u"?0中"},
    {"character on a private use character's two bytes", "8135f437", u"\u1E3F"},
    {"that private use character", "a8bc", u"\uE7C7"},
    // Code page 936 writes U+E76C as A2E3; its GB18030 four bytes still open to it.
    {"four bytes of a character code page 936 holds", "8336c739", u"\uE76C"},
    {"nul kept", "6100", std::u16string_view(u"a\0", 2)},
};

TEST(NoteBytes, DecodeKnownBytes)
{
    for (const auto& c : kNoteDecodeCases)
        EXPECT_EQ(fromNoteBytes(QByteArray::fromHex(c.hex)), u16(c.text)) << c.what;
}

// Every note a reader of code page 936 alone wrote opens exactly as before: without a
// four-byte sequence, note bytes read as code page 936 bytes.
TEST(NoteBytes, BytesWithoutFourByteSequencesReadAsCodePage936)
{
    for (int b1 = 0; b1 < 0x100; ++b1)
        for (int b2 = 0; b2 < 0x100; ++b2) {
            const char seq[3] = {char(b1), char(b2), 'A'};
            ASSERT_EQ(fromNoteBytes(QByteArrayView(seq, 3)), fromAnsi(QByteArrayView(seq, 3)))
                << std::hex << b1 << " " << b2;
        }
}

// Characters above the BMP, one in every 61 and both ends.
std::vector<char32_t> planeSamples()
{
    std::vector<char32_t> out;
    for (char32_t cp = 0x10000; cp <= 0x10FFFF; cp += 61)
        out.push_back(cp);
    out.push_back(0x10FFFF);
    return out;
}

TEST_F(Cp936AgainstIcu, NoteBytesAreCodePage936ForItsCharactersAndGb18030ForTheOthers)
{
    QStringEncoder gb("GB18030", QStringEncoder::Flag::Stateless);
    QStringDecoder cpDecoder("windows-936-2000", QStringDecoder::Flag::Stateless);
    ASSERT_TRUE(gb.isValid());
    Encoding table;
    int swapped = 0;
    for (auto& [c, bytes] : icuCodePage936Bytes()) {
        if (bytes != "?" || QChar::isSurrogate(c[0].unicode())) {
            table.emplace_back(c, bytes); // code page 936's own bytes, or a lone surrogate's '?'
            continue;
        }
        QByteArray four = gb.encode(c);
        if (four.size() == 2) {
            // Its GB18030 pair is a private use character's in code page 936: it takes
            // that character's four bytes.
            four = gb.encode(QString(cpDecoder.decode(four)));
            ++swapped;
        }
        if (four.isEmpty()) // the byte order mark, which ICU's encoder drops
            continue;
        ASSERT_EQ(four.size(), 4) << "U+" << std::hex << int(c[0].unicode());
        table.emplace_back(c, four);
    }
    EXPECT_GT(swapped, 0);
    for (char32_t cp : planeSamples()) {
        const QString c = QString::fromUcs4(&cp, 1);
        table.emplace_back(c, gb.encode(c));
    }
    expectEncodedInsideRuns(table, &toNoteBytes);

    // And back: every character but the lone surrogates opens from its bytes.
    Decoding back = icuCodePage936Texts();
    for (const auto& [c, bytes] : table)
        if (!QChar::isSurrogate(c[0].unicode()) || c.size() == 2)
            back.emplace_back(bytes, c);
    expectDecodedInsideRuns(back, &fromNoteBytes);
}

// Every four-byte sequence of the BMP opens to GB18030's character, or to the character
// that took it because GB18030's own sits on a code page 936 pair.
TEST_F(Cp936AgainstIcu, EveryBmpFourByteSequenceOpensAsGb18030Reads)
{
    QStringDecoder gb("GB18030", QStringDecoder::Flag::Stateless);
    QStringEncoder cp("windows-936-2000", QStringEncoder::Flag::Stateless);
    Decoding table;
    for (int index = 0; index < 39420; ++index) {
        const char seq[4] = {char(0x81 + index / 12600), char(0x30 + index / 1260 % 10),
                             char(0x81 + index / 10 % 126), char(0x30 + index % 10)};
        const QByteArray bytes(seq, 4);
        QString text = gb.decode(bytes);
        ASSERT_EQ(text.size(), 1) << bytes.toHex().constData();
        const QByteArray pair = cp.encode(text);
        if (pair.size() == 2) {
            const QString onPair = gb.decode(pair);
            if (QByteArray(cp.encode(onPair)) == "?")
                text = onPair;
        }
        table.emplace_back(bytes, text);
    }
    expectDecodedInsideRuns(table, &fromNoteBytes);
}

} // namespace
