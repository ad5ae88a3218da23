// The text scrambler: code-page-936 bytes XORed with a ten-byte key and written as pairs
// of characters of a fixed 82-character alphabet. Used for the configuration values, the
// machine code and as the salt of the two password chains.
#include "crypto/scrambler.h"

#include "crypto/cp936.h"

#include <array>
#include <cstdint>

namespace talvenor {

namespace {

// STORED FORMAT: the alphabet and its order decide every scrambled value in every data
// file. 82 distinct characters; a byte b is written as kAlphabet[b % 82], kAlphabet[b / 82].
constexpr char16_t kAlphabet[] =
    u"abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ|<~{_#:?}@(+$%^&*)!>";
constexpr int kAlphabetSize = 82;
static_assert(sizeof kAlphabet / sizeof kAlphabet[0] == kAlphabetSize + 1);

// The 1-based position of each character in the alphabet, 0 for every other character.
constexpr std::array<uint8_t, 128> buildPositions()
{
    std::array<uint8_t, 128> positions{};
    for (int i = 0; i < kAlphabetSize; ++i)
        positions[kAlphabet[i]] = uint8_t(i + 1);
    return positions;
}
constexpr std::array<uint8_t, 128> kPositions = buildPositions();

int alphabetPosition(char16_t c)
{
    return c < 128 ? kPositions[c] : 0;
}

using ScramblerKey = std::array<uint8_t, 10>;

// STORED FORMAT: ScramblerKey. Changing any of these ten bytes makes every existing data
// file unreadable: its password check, machine code, window information and every note
// (through the record passphrase) were all produced with them, as were the constants of
// the initial password and the configuration row of the template data file.
// Assembled position by position at run time, so the key never stands as one constant.
ScramblerKey BuildScramblerKey()
{
    ScramblerKey key;
    key[0] = 0x5A;
    key[1] = 0xC3;
    key[2] = 0x17;
    key[3] = 0x8E;
    key[4] = 0x64;
    key[5] = 0xB1;
    key[6] = 0x2D;
    key[7] = 0xF9;
    key[8] = 0x40;
    key[9] = 0x96;
    return key;
}

} // namespace

QString ScrambleText(const QString& text)
{
    try {
        const ScramblerKey key = BuildScramblerKey();
        const QByteArray bytes = toAnsi(text);
        QString out(2 * bytes.size(), Qt::Uninitialized);
        char16_t* o = reinterpret_cast<char16_t*>(out.data());
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const uint8_t b = uint8_t(bytes[i]) ^ key[size_t(i % 10)];
            *o++ = kAlphabet[b % kAlphabetSize];
            *o++ = kAlphabet[b / kAlphabetSize];
        }
        return out;
    } catch (...) {
        return {}; // out of memory: the scrambler never throws
    }
}

QString UnscrambleText(const QString& scrambled)
{
    try {
        const ScramblerKey key = BuildScramblerKey();
        const qsizetype n = scrambled.size();
        if (n == 0 || n % 2 != 0)
            return {};
        QByteArray bytes(n / 2, Qt::Uninitialized);
        const char16_t* s = reinterpret_cast<const char16_t*>(scrambled.utf16());
        for (qsizetype i = 0; i < n / 2; ++i) {
            // A character outside the alphabet counts as position 0; the pair is malformed
            // only when its value falls outside a byte.
            const int p1 = alphabetPosition(s[2 * i]);
            const int p2 = alphabetPosition(s[2 * i + 1]);
            const int value = kAlphabetSize * (p2 - 1) + (p1 - 1);
            if (value < 0 || value > 255)
                return {};
            bytes[i] = char(uint8_t(value) ^ key[size_t(i % 10)]);
        }
        return fromAnsi(bytes);
    } catch (...) {
        return {}; // out of memory: the scrambler never throws
    }
}

} // namespace talvenor
