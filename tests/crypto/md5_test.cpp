// The MD5 text digest: RFC 1321's own test suite, every length across the block
// boundaries against OpenSSL, and the code-page-936 bytes of Chinese text.
#include "crypto/md5.h"

#include "crypto/cp936.h"

#include <openssl/evp.h>

#include <QByteArray>
#include <gtest/gtest.h>
#include <random>

using namespace talvenor;

namespace {

// Reference digest from OpenSSL's one-shot EVP_Digest; size receives the digest length it wrote
// (16 for MD5), so the array holds exactly those bytes.
QByteArray opensslMd5(const QByteArray& bytes)
{
    unsigned char digest[16];
    unsigned int size = 0;
    EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &size, EVP_md5(), nullptr);
    return QByteArray(reinterpret_cast<const char*>(digest), int(size));
}

// Copies the first 16 bytes of md5Bytes' result, so both digests can be compared as hex.
QByteArray ours(const QByteArray& bytes)
{
    const auto digest = md5Bytes(bytes.constData(), size_t(bytes.size()));
    return QByteArray(reinterpret_cast<const char*>(digest.data()), 16);
}

// RFC 1321, appendix A.5.
const struct
{
    const char* message;
    const char* digest;
} kRfc1321Suite[] = {
    {"", "D41D8CD98F00B204E9800998ECF8427E"},
    {"a", "0CC175B9C0F1B6A831C399E269772661"},
    {"abc", "900150983CD24FB0D6963F7D28E17F72"},
    {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "D174AB98D277D9F5A5611C2C9F419D9F"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57EDF4A22BE3C955AC49DA2E2107B67A"},
};

// The suite's digests are uppercase, so each test also checks that DigestText writes uppercase
// hex.
TEST(DigestText, Rfc1321Suite)
{
    for (const auto& c : kRfc1321Suite)
        EXPECT_EQ(DigestText(QString::fromLatin1(c.message)), QString::fromLatin1(c.digest))
            << c.message;
}

// Every length from 0 to 200 bytes covers the padding cases 55, 56, 57, 63, 64, 120, 121.
TEST(DigestText, EveryLengthAcrossBlockBoundariesMatchesOpenssl)
{
    // A fixed seed makes every run hash the same bytes, so a failing length reproduces.
    std::mt19937 random(1321);
    QByteArray bytes;
    // Each length is hashed before its byte is added, so lengths 0 through 200 are all checked.
    for (int length = 0; length <= 200; ++length) {
        EXPECT_EQ(ours(bytes).toHex(), opensslMd5(bytes).toHex()) << length;
        bytes.append(char(random()));
    }
    // 100003 is 1562 full 64-byte blocks plus 35 bytes, so the long input also ends in a partial
    // block.
    bytes.resize(100003);
    for (char& b : bytes)
        b = char(random());
    EXPECT_EQ(ours(bytes).toHex(), opensslMd5(bytes).toHex());
}

TEST(DigestText, ChineseTextIsHashedOverItsCodePageBytes)
{
    const QString text = QStringLiteral("中文记录");
    const QString digest = DigestText(text);
    EXPECT_EQ(digest, QString::fromLatin1(
                          opensslMd5(QByteArray::fromHex("d6d0cec4bcc7c2bc")).toHex().toUpper()));
    // UTF-8 gives other bytes than code page 936, so an equal digest here would mean the text was
    // hashed as UTF-8.
    EXPECT_NE(digest, QString::fromLatin1(opensslMd5(text.toUtf8()).toHex().toUpper()));
    // A character outside the code page is hashed as '?'.
    EXPECT_EQ(DigestText(QStringLiteral("a\U0001F600")), DigestText(QStringLiteral("a?")));
}

} // namespace
