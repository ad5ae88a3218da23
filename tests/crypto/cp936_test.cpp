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

TEST_F(Cp936AgainstIcu, EveryBmpCharacterEncodesAsIcuDoesInsideAsciiRuns)
{
    // ICU one character at a time: never the bulk path, on either side.
    QStringEncoder icu("windows-936-2000", QStringEncoder::Flag::Stateless);
    std::vector<QByteArray> expected(0x10000);
    for (int u = 0x80; u < 0x10000; ++u) {
        const QByteArray bytes = QChar::isSurrogate(char32_t(u))
                                     ? QByteArray()
                                     : icu.encode(QString(QChar(char16_t(u))));
        // A lone surrogate, or a default-ignorable character ICU skips, is one '?'.
        expected[size_t(u)] = bytes.isEmpty() ? QByteArray("?") : bytes;
    }
    for (int offset = 0; offset < kEncodeBlock; ++offset) {
        QString text;
        QByteArray bytes;
        for (int u = 0x80; u < 0x10000; ++u) {
            const QString run = letters(2 * kEncodeBlock + offset, u);
            text += run;
            text += QChar(char16_t(u));
            bytes += run.toLatin1();
            bytes += expected[size_t(u)];
        }
        const QString tail = letters(kEncodeBlock, 0);
        text += tail;
        bytes += tail.toLatin1();
        const QByteArray ours = toAnsi(text);
        if (ours == bytes)
            continue;
        // Name the first character that came out wrong.
        qsizetype at = 0;
        while (at < ours.size() && at < bytes.size() && ours[at] == bytes[at])
            ++at;
        FAIL() << "offset " << offset << ": bytes differ from byte " << at << ", ours "
               << ours.mid(at, 12).toHex().constData() << ", ICU "
               << bytes.mid(at, 12).toHex().constData();
    }
}

TEST_F(Cp936AgainstIcu, EveryCharacterDecodesAsIcuDoesInsideAsciiRuns)
{
    // Every byte sequence of a character, and every high byte alone.
    std::vector<QByteArray> sequences;
    for (int b = 0x80; b <= 0xFF; ++b)
        sequences.push_back(QByteArray(1, char(b)));
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail)
            if (trail != 0x7F) {
                const char pair[2] = {char(lead), char(trail)};
                sequences.push_back(QByteArray(pair, 2));
            }
    QStringDecoder icu("windows-936-2000", QStringDecoder::Flag::Stateless);
    for (int offset = 0; offset < kDecodeBlock; ++offset) {
        QByteArray bytes;
        for (size_t k = 0; k < sequences.size(); ++k) {
            bytes += nonTrailAscii(2 * kDecodeBlock + offset, int(k));
            bytes += sequences[k];
        }
        bytes += nonTrailAscii(kDecodeBlock, 0);
        QString expected = icu.decode(bytes);
        expected.replace(QChar(0xFFFD), u'?');
        const QString ours = fromAnsi(bytes);
        if (ours == expected)
            continue;
        qsizetype at = 0;
        while (at < ours.size() && at < expected.size() && ours[at] == expected[at])
            ++at;
        FAIL() << "offset " << offset << ": texts differ from character " << at << ", ours "
               << ours.mid(at, 8).toStdString() << ", ICU " << expected.mid(at, 8).toStdString();
    }
}

} // namespace
