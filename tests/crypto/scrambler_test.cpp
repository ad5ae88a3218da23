// The text scrambler: round trips, the shape of scrambled text, its stored form, and the
// handling of malformed scrambled text.
#include "crypto/scrambler.h"

#include "crypto/cp936.h"

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

const QString kAlphabet = QStringLiteral(
    "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ|<~{_#:?}@(+$%^&*)!>");

QString everyAsciiCharacter()
{
    QString text;
    for (int c = 0; c < 128; ++c)
        text += QChar(c);
    return text;
}

TEST(Scrambler, RoundTripsAndShape)
{
    const QString texts[] = {QStringLiteral("a"),
                             QStringLiteral("tq805317"),
                             QStringLiteral("PC011234-ABCD"),
                             QStringLiteral("中文记录，€é"),
                             everyAsciiCharacter(),
                             QString(300, u'x')};
    for (const QString& text : texts) {
        const QString scrambled = ScrambleText(text);
        EXPECT_EQ(scrambled.size(), 2 * toAnsi(text).size()) << qPrintable(text);
        for (qsizetype i = 0; i < scrambled.size(); ++i) {
            EXPECT_TRUE(kAlphabet.contains(scrambled[i])) << qPrintable(text) << i;
            if (i % 2 == 1) {
                EXPECT_TRUE(QStringLiteral("abcd").contains(scrambled[i])) << qPrintable(text) << i;
            }
        }
        EXPECT_EQ(UnscrambleText(scrambled), text) << qPrintable(text);
    }
    EXPECT_EQ(ScrambleText(QString()), QString());
    // A character the code page lacks is scrambled as '?'.
    EXPECT_EQ(UnscrambleText(ScrambleText(QStringLiteral("a\U0001F600"))), QStringLiteral("a?"));
}

// Every data file holds values scrambled with this exact key and alphabet.
TEST(Scrambler, StoredFormIsStable)
{
    EXPECT_EQ(ScrambleText(QStringLiteral("tq805317")), QStringLiteral("KaocLa0c>aMb2aGc"));
}

TEST(Scrambler, KeyRepeatsEveryTenBytes)
{
    const QString scrambled = ScrambleText(QString(20, u'a'));
    EXPECT_EQ(scrambled.mid(2 * 3, 2), scrambled.mid(2 * 13, 2));
    EXPECT_NE(scrambled.mid(2 * 3, 2), scrambled.mid(2 * 4, 2));
}

TEST(Scrambler, MalformedTextUnscramblesToEmpty)
{
    const char* const malformed[] = {
        "",  // no bytes at all
        "a", // odd length
        "abcab",
        "aZ",   // Z as a pair's second character: far beyond a byte
        "ae",   // e: 82 * 4 > 255
        "kd",   // 82 * 3 + 10 = 256
        "a ",   // second character outside the alphabet: negative
        "aa a", // one bad pair anywhere spoils the whole text
    };
    for (const char* text : malformed)
        EXPECT_EQ(UnscrambleText(QString::fromLatin1(text)), QString()) << text;
}

TEST(Scrambler, UnscramblingIsCaseSensitive)
{
    const QString scrambled = ScrambleText(QStringLiteral("abc"));
    QString upper = scrambled;
    upper[0] = upper[0].isUpper() ? upper[0].toLower() : upper[0].toUpper();
    EXPECT_NE(UnscrambleText(upper), UnscrambleText(scrambled));
    EXPECT_NE(UnscrambleText(QStringLiteral("Aa")), UnscrambleText(QStringLiteral("aa")));
}

// A first character outside the alphabet is position 0: the pair still decodes when
// 82 * (p2 - 1) - 1 is a byte.
TEST(Scrambler, FirstCharacterOutsideTheAlphabetCountsAsPositionZero)
{
    // " b" is the byte 81, which ">a" (position 82 in the alphabet, 81 + 0) also is.
    EXPECT_EQ(UnscrambleText(QStringLiteral(" b")), UnscrambleText(QStringLiteral(">a")));
    EXPECT_FALSE(UnscrambleText(QStringLiteral(" b")).isEmpty());
    EXPECT_EQ(UnscrambleText(QStringLiteral(" a")), QString());
    // Only the exact character counts: U+0161 is not 'a' though its low byte is.
    EXPECT_EQ(UnscrambleText(QStringLiteral("a\u0161")), QString());
}

} // namespace
