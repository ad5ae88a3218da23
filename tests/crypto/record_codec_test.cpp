// The record text codec: the stored form of notes checked against OpenSSL's AES-256-ECB,
// the tolerant parsing of stored text, the cases that leave the buffer unchanged, the
// lifted size limit, and the password chains.
#include "crypto/record_codec.h"

#include "crypto/cp936.h"
#include "crypto/md5.h"
#include "crypto/scrambler.h"
#include "support/hex_reference.h"

#include <openssl/evp.h>

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <random>

using namespace talvenor;

namespace {

QByteArray opensslEcb(const QByteArray& key, const QByteArray& in, bool encrypt)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_aes_256_ecb(), nullptr,
                      reinterpret_cast<const unsigned char*>(key.constData()), nullptr,
                      encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    QByteArray out(in.size() + 16, '\0');
    int n = 0, tail = 0;
    EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                     reinterpret_cast<const unsigned char*>(in.constData()), int(in.size()));
    EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.truncate(n + tail);
    return out;
}

const QString kPassphrase = RecordPassphrase(QStringLiteral("secret99"));

class RecordCodec : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitCipherOptions(m_state, QStringLiteral("PC01"));
        m_state.txtPassword = kPassphrase;
    }
    QString seal(const QString& text)
    {
        m_state.PS_mima = text;
        EncryptRecordText(m_state);
        return m_state.PS_mima;
    }
    QString open(const QString& stored)
    {
        m_state.PS_mima = stored;
        DecryptRecordText(m_state);
        return m_state.PS_mima;
    }
    RecordCodecState m_state;
};

TEST(RecordCodecOptions, InitCipherOptions)
{
    RecordCodecState state;
    for (int run = 0; run < 2; ++run) { // a second load must not add the items again
        InitCipherOptions(state, QStringLiteral("PC01"));
        EXPECT_EQ(state.cboKeySize.items,
                  QStringList({QStringLiteral("128 Bit"), QStringLiteral("192 Bit"),
                               QStringLiteral("256 Bit")}));
        EXPECT_EQ(state.cboKeySize.selectedData(), 256);
        EXPECT_EQ(state.cboBlockSize.items, QStringList({QStringLiteral("128 Bit")}));
        EXPECT_EQ(state.cboBlockSize.selectedData(), 128);
        EXPECT_FALSE(state.cboBlockSize.enabled);
        EXPECT_FALSE(state.Check1);
        EXPECT_EQ(state.txtPassword, QStringLiteral("PC01"));
    }
}

// The stored form, rebuilt independently: hex-decode it, decrypt it with OpenSSL under
// the ASCII bytes of the RecordPassphrase, and find the zero-filled code-page bytes.
TEST_F(RecordCodec, StoredFormIsAes256EcbOfTheZeroFilledCodePageBytes)
{
    const struct
    {
        QString text;
        int blocks;
    } cases[] = {
        {QStringLiteral("a"), 1},
        {QStringLiteral("中文记录中文记录"), 1},  // 16 bytes: one group, no fill
        {QStringLiteral("中文记录中文记录a"), 2}, // 17 bytes: two groups, 66 characters
        {QStringLiteral("0123456789abcdef0123456789abcdef"), 2},
        {QStringLiteral("第一行\r\n第二行 € é"), 2},
        {QStringLiteral("表情😀和𠀀"), 1}, // 4 + 4 + 2 + 4 bytes
    };
    const QRegularExpression shape(QStringLiteral("^[0-9A-F]{32}(  [0-9A-F]{32})*$"));
    for (const auto& c : cases) {
        const QString stored = seal(c.text);
        EXPECT_EQ(stored.size(), 34 * c.blocks - 2) << qPrintable(c.text);
        EXPECT_TRUE(shape.match(stored).hasMatch()) << qPrintable(stored);

        QByteArray expected = toNoteBytes(c.text);
        expected.append(QByteArray((16 - expected.size() % 16) % 16, '\0'));
        const QByteArray key = kPassphrase.toLatin1(); // 32 hex digits as characters
        ASSERT_EQ(key.size(), 32);
        EXPECT_EQ(opensslEcb(key, QByteArray::fromHex(stored.toLatin1()), false).toHex(),
                  expected.toHex())
            << qPrintable(c.text);
        EXPECT_EQ(open(stored), c.text);
    }
    // Sealing is deterministic, and equal blocks give equal groups.
    const QString twice = seal(QString(32, u'x'));
    EXPECT_EQ(twice, seal(QString(32, u'x')));
    EXPECT_EQ(twice.left(32), twice.mid(34, 32));
}

// Stored forms written by the codec before characters outside code page 936 were kept:
// a note of code-page-936 text must still seal to exactly these, or every note a user
// saves would change its cipher text for nothing.
TEST(RecordCodecKnownAnswer, CodePage936TextSealsAsItAlwaysDid)
{
    const struct
    {
        QString text;
        const char* stored;
    } cases[] = {
        {QStringLiteral("会议记录：明天 9:30，带上 laptop。€ é ×° ─ 中文"),
         "08DD824BF59E715B29741915689EAD8A  F970F3E29224703E220A2403BA30693B  "
         "97A40DF430ADD0880EA6BE234C40FFA4  EAB98519F501B6AC23648158D3231B1E"},
        {QStringLiteral("第一行\r\n第二行 € é"),
         "CDF853325F9A1F411E926AB4DF75D933  56B2B2DAB3C3574BA8AFCE67160CAB0D"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sealText(c.text, kPassphrase), QString::fromLatin1(c.stored))
            << qPrintable(c.text);
        EXPECT_EQ(openText(QString::fromLatin1(c.stored), kPassphrase), c.text);
    }
}

TEST_F(RecordCodec, StoredTextOpensWhateverItsSeparatorsAndCase)
{
    const QString text = QStringLiteral("会议记录：明天 9:30，带上 laptop。") + QString(40, u'-');
    const QString canonical = seal(text);
    QString noSeparators = canonical;
    noSeparators.remove(u' ');
    QString lineBreaks = canonical;
    lineBreaks.replace(QStringLiteral("  "), QStringLiteral("\r\n"));
    QString everyPair; // separators inside the groups as well
    for (qsizetype i = 0; i < noSeparators.size(); i += 2)
        everyPair += noSeparators.mid(i, 2) + u'|';
    const QString variants[] = {
        canonical.toLower(),
        noSeparators,
        lineBreaks,
        QString(canonical).replace(QStringLiteral("  "), QStringLiteral(" ")),
        everyPair,
        QStringLiteral("\n\t") + canonical + QStringLiteral("  "),
        noSeparators.left(7) + QStringLiteral("GHXZ ") +
            noSeparators.mid(7), // non-digits are skipped
    };
    for (const QString& variant : variants)
        EXPECT_EQ(open(variant), text) << qPrintable(variant.left(80));
}

TEST_F(RecordCodec, LeavesTheBufferUnchanged)
{
    const QString sealed = seal(QStringLiteral("note"));
    const struct
    {
        const char* what;
        QString buffer;
    } cases[] = {
        {"three hex digits: one byte", QStringLiteral("ABC")},
        {"no hex digits", QStringLiteral("请输入")},
        {"15 bytes", QString(30, u'7')},
        {"17 bytes", QString(34, u'7')},
        {"a digit short of a block", sealed.left(sealed.size() - 1)},
    };
    for (const auto& c : cases) {
        m_state.PS_mima = c.buffer;
        EXPECT_FALSE(DecryptRecordText(m_state)) << c.what;
        EXPECT_EQ(m_state.PS_mima, c.buffer) << c.what;
    }

    // No passphrase, no options: neither operation does anything, and both say so.
    RecordCodecState empty;
    empty.PS_mima = QStringLiteral("note");
    EXPECT_FALSE(EncryptRecordText(empty));
    EXPECT_EQ(empty.PS_mima, QStringLiteral("note"));
    empty.PS_mima = sealed;
    EXPECT_FALSE(DecryptRecordText(empty));
    EXPECT_EQ(empty.PS_mima, sealed);
    InitCipherOptions(empty, QString()); // options set, passphrase still empty
    EXPECT_FALSE(EncryptRecordText(empty));
    EXPECT_EQ(empty.PS_mima, sealed);

    // The empty note is never sealed, and the empty text opens to the empty note: both
    // are the stored and the opened form, not failures.
    m_state.PS_mima.clear();
    EXPECT_TRUE(EncryptRecordText(m_state));
    EXPECT_EQ(m_state.PS_mima, QString());
    EXPECT_TRUE(DecryptRecordText(m_state));
    EXPECT_EQ(m_state.PS_mima, QString());
}

// The one-shot helpers give the stored or the opened form, or nothing: a text that cannot
// be sealed never comes back as if it were its stored form.
TEST(RecordCodecHelpers, SealAndOpenTextReportFailure)
{
    const QString note = QStringLiteral("会议记录 9:30");
    const std::optional<QString> sealed = sealText(note, kPassphrase);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->size(), 32);
    EXPECT_EQ(openText(*sealed, kPassphrase), note);
    EXPECT_EQ(sealText(QString(), kPassphrase), QString());
    EXPECT_EQ(openText(QString(), kPassphrase), QString());

    const struct
    {
        const char* what;
        std::optional<QString> result;
    } failures[] = {
        {"sealing without a passphrase", sealText(note, QString())},
        {"opening without a passphrase", openText(*sealed, QString())},
        {"a stored form past the limit",
         sealText(QString(kMaxBoxTextLength / 2 + 1, u'n'), kPassphrase)},
        {"three hex digits", openText(QStringLiteral("ABC"), kPassphrase)},
        {"no hex digits", openText(QStringLiteral("请输入"), kPassphrase)},
        {"17 bytes", openText(QString(34, u'7'), kPassphrase)},
    };
    for (const auto& f : failures)
        EXPECT_FALSE(f.result) << f.what;
}

TEST_F(RecordCodec, OpenedTextEndsAtTheFirstNul)
{
    EXPECT_EQ(open(seal(QString::fromUtf16(u"ab\0cd", 5))), QStringLiteral("ab"));
}

// Every character a note holds comes back, code page 936 or not, wherever it falls
// against the 16-byte blocks; only a lone surrogate, which is no character, becomes '?',
// and it takes nothing else with it.
TEST_F(RecordCodec, EveryCharacterSurvivesSealAndOpen)
{
    const struct
    {
        const char* what;
        QString text;
        QString opened; // empty: the text itself
    } cases[] = {
        {"emoji", QStringLiteral("😀"), {}},
        {"plane-2 ideograph", QStringLiteral("𠀀"), {}},
        {"euro sign", QStringLiteral("€"), {}},
        {"e acute", QStringLiteral("é"), {}},
        {"Chinese", QStringLiteral("中文记录"), {}},
        {"mixed", QStringLiteral("会议😀 𠀀 € é café Ā ḿ ⺁ 中文\r\n第二行"), {}},
        {"emoji on a block edge", QStringLiteral("0123456789abcd😀ef"), {}},  // bytes 14-17
        {"emoji ending a block", QStringLiteral("0123456789ab😀"), {}},       // bytes 12-15
        {"emoji starting a block", QStringLiteral("0123456789abcdef😀"), {}}, // bytes 16-19
        {"lone high surrogate", QString::fromUtf16(u"a\xD83D中b"), QStringLiteral("a?中b")},
        {"lone low surrogate", QString::fromUtf16(u"a\xDE00😀"), QStringLiteral("a?😀")},
        {"high surrogate at the end", QString::fromUtf16(u"中文\xD83D"), QStringLiteral("中文?")},
        {"reversed pair", QString::fromUtf16(u"\xDE00\xD83D"), QStringLiteral("??")},
    };
    for (const auto& c : cases) {
        const QString stored = seal(c.text);
        EXPECT_EQ(open(stored), c.opened.isEmpty() ? c.text : c.opened) << c.what;
    }
    // A long note of them all, every character at every offset of a block.
    QString all;
    for (int shift = 0; shift < 16; ++shift)
        all += QString(shift, u'.') + cases[5].text;
    EXPECT_EQ(open(seal(all)), all);
}

TEST_F(RecordCodec, KeyIsTheCharactersOfThePassphraseNotTheRawDigest)
{
    const QString text = QStringLiteral("只有正确的密钥才能打开");
    QByteArray rawKey = QByteArray::fromHex(kPassphrase.toLatin1()); // 16 digest bytes
    rawKey.resize(32, '\0');
    QByteArray plain = toAnsi(text);
    plain.append(QByteArray((16 - plain.size() % 16) % 16, '\0'));
    const QByteArray cipher = opensslEcb(rawKey, plain, true);
    const QString rawStored =
        HexBlockText(reinterpret_cast<const uint8_t*>(cipher.constData()), cipher.size(), 16);

    const QString sealed = seal(text);
    EXPECT_NE(sealed, rawStored);
    EXPECT_NE(open(rawStored), text);
    // Another passphrase opens to other text, quietly.
    m_state.txtPassword = RecordPassphrase(QStringLiteral("other pass"));
    EXPECT_NE(open(sealed), text);
}

TEST_F(RecordCodec, NotesBeyondTheOldLimitSealAndOpen)
{
    // 30,832 code-page bytes was the most the old 65,536-character buffer could take.
    for (qsizetype bytes : {30833, 100000}) {
        const QString piece = QStringLiteral("长篇笔记 line ");
        const QString text = piece.repeated(bytes / toAnsi(piece).size() + 1);
        ASSERT_GT(toAnsi(text).size(), 30832);
        const QString stored = seal(text);
        EXPECT_GT(stored.size(), 65536);
        EXPECT_EQ(open(stored), text);
    }
}

TEST(RecordCodecLimits, SetBoxTextTakesAtMostTheLimit)
{
    QString box = QStringLiteral("old");
    SetBoxText(box, QStringLiteral("new"));
    EXPECT_EQ(box, QStringLiteral("new"));
    SetBoxText(box, QString(kMaxBoxTextLength + 1, u'x'));
    EXPECT_EQ(box, QStringLiteral("new"));
    SetBoxText(box, QString(kMaxBoxTextLength, u'x'));
    EXPECT_EQ(box.size(), kMaxBoxTextLength);
}

TEST(RecordCodecLimits, NoteWhoseStoredFormWouldPassTheLimitStaysUnsealed)
{
    // 1,973,790 blocks give 67,108,858 characters, the most that fits; one byte more
    // needs another block.
    RecordCodecState state;
    InitCipherOptions(state, QStringLiteral("PC01"));
    state.PS_mima = QString(1973790 * 16 + 1, u'n');
    EXPECT_FALSE(EncryptRecordText(state));
    EXPECT_EQ(state.PS_mima.size(), 1973790 * 16 + 1);
    EXPECT_EQ(state.PS_mima.front(), u'n');
}

TEST(RecordCodecHex, HexBlockText)
{
    const uint8_t bytes[] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                             0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x0F};
    const struct
    {
        qsizetype n, groupSize;
        const char* text;
    } cases[] = {
        {0, 16, ""},
        {3, 16, "001122"},
        {10, 4, "00112233  44556677  8899"},
        {16, 16, "00112233445566778899AABBCCDDEEFF"},
        {17, 16, "00112233445566778899AABBCCDDEEFF  0F"},
        {17, 0, "00112233445566778899AABBCCDDEEFF0F"}, // no group size: no separators
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexBlockText(bytes, c.n, c.groupSize), QString::fromLatin1(c.text)) << c.text;
}

TEST(RecordCodecHex, ParseHexText)
{
    const struct
    {
        QString text;
        const char* hex;
    } cases[] = {
        {QString(), ""},
        {QStringLiteral("7"), ""}, // a digit still held is dropped
        {QStringLiteral("ABC"), "ab"},
        {QStringLiteral("0 a"), "0a"}, // skipped characters between two digits
        {QStringLiteral("fF-Gg"), "ff"},
        {QStringLiteral("a\u0141"), "aa"},      // U+0141: its low eight bits are 'A'
        {QStringLiteral("\u4E30\u4E41"), "0a"}, // low bytes '0' and 'A' as well
        // A held digit keeps the bulk path away: every byte straddles two characters.
        {QStringLiteral("1") + QString(32, u'2') + QStringLiteral("3"),
         "1"
         "22222222222222222222222222222222"
         "3"},
    };
    for (const auto& c : cases) {
        QByteArray out = "stale";
        const qsizetype count = ParseHexText(c.text, out);
        EXPECT_EQ(out.toHex(), QByteArray(c.hex)) << qPrintable(c.text);
        EXPECT_EQ(count, out.size());
    }

    // Random mixtures of digits and separators take the bulk path at every offset.
    std::mt19937 random(2024);
    const QString alphabet = QStringLiteral("0123456789abcdefABCDEF  \r\nxZ\u0141\u0130\uFF41");
    for (int round = 0; round < 2000; ++round) {
        QString text;
        const int length = int(random() % 120);
        const int digitsOnly = int(random() % 3);
        for (int i = 0; i < length; ++i)
            text += alphabet[int(random() % (digitsOnly ? 22 : alphabet.size()))];
        QByteArray out;
        EXPECT_EQ(ParseHexText(text, out), reference::parseHex(text).size()) << qPrintable(text);
        ASSERT_EQ(out.toHex(), reference::parseHex(text).toHex()) << qPrintable(text);
    }
}

TEST(RecordCodecKeys, PassphraseKeyBytes)
{
    const struct
    {
        QString passphrase;
        QByteArray key;
    } cases[] = {
        {QStringLiteral("ABC"), QByteArray("ABC") + QByteArray(29, '\0')},
        {QString(40, u'F'), QByteArray(32, 'F')},
        {QStringLiteral("密码"), QByteArray::fromHex("c3dcc2eb") + QByteArray(28, '\0')},
    };
    for (const auto& c : cases) {
        RecordCodecState state;
        state.txtPassword = c.passphrase;
        EXPECT_EQ(PassphraseKeyBytes(state).toHex(), c.key.toHex()) << qPrintable(c.passphrase);
    }
}

TEST(RecordCodecKeys, PasswordChains)
{
    const QString password = QStringLiteral("秘密pass7");
    EXPECT_EQ(RecordPassphrase(password), DigestText(ScrambleText(password)));
    EXPECT_EQ(PasswordCheck(password), DigestText(ScrambleText(DigestText(password))));
    EXPECT_NE(RecordPassphrase(password), PasswordCheck(password));

    EXPECT_EQ(kInitialPasswordCheck, PasswordCheck(kInitialPassword));
    const QRegularExpression hex32(QStringLiteral("^[0-9A-F]{32}$"));
    EXPECT_TRUE(hex32.match(kFallbackPasswordCheck).hasMatch());
    EXPECT_NE(kFallbackPasswordCheck, kInitialPasswordCheck);
    EXPECT_NE(kFallbackPasswordCheck, PasswordCheck(QString()));
}

} // namespace
