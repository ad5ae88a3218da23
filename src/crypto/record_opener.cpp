// RecordOpener: the reading side of the record codec for callers that open every note in
// a row (the search). It parses the hex digits of the stored form straight from UTF-8
// bytes and decrypts in place, making no text copy of either the cipher or the plain form.
#include "crypto/record_opener.h"

#include "crypto/record_codec.h"

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define TALVENOR_OPENER_SSE2 1
#endif

namespace talvenor {

namespace {

constexpr int kKeyBits = 256;

int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c |= 0x20;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

#ifdef TALVENOR_OPENER_SSE2
// Sixteen bytes that are all hexadecimal digits become eight bytes; false when they are not
// (the scalar path then reads them one by one).
bool parseSixteen(const unsigned char* s, uint8_t* o)
{
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i digit = _mm_sub_epi8(c, _mm_set1_epi8('0'));
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
    if (_mm_movemask_epi8(_mm_or_si128(isDigit, isLetter)) != 0xFFFF)
        return false;
    const __m128i values =
        _mm_or_si128(_mm_and_si128(isDigit, digit),
                     _mm_and_si128(isLetter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
    // Even positions hold the high digits, odd ones the low digits.
    const __m128i high = _mm_slli_epi16(_mm_and_si128(values, _mm_set1_epi16(0x00FF)), 4);
    const __m128i low = _mm_srli_epi16(values, 8);
    const __m128i bytes = _mm_or_si128(high, low);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(bytes, bytes));
    return true;
}
#endif

// The hex digits of ASCII text as bytes, by the codec's reading rule (every other
// character skipped, an odd last digit dropped); returns how many were written to out,
// which has room for size / 2 bytes, or -1 at the first byte that is not ASCII.
qsizetype parseAsciiHex(const unsigned char* s, qsizetype n, uint8_t* out)
{
    uint8_t* o = out;
    int held = -1;
    qsizetype i = 0;
    while (i < n) {
        const int v = hexValue(s[i]);
        if (v < 0) {
            if (s[i] >= 0x80)
                return -1;
            ++i;
            continue;
        }
        if (held >= 0) {
            *o++ = uint8_t(held << 4 | v);
            held = -1;
        } else {
#ifdef TALVENOR_OPENER_SSE2
            if (i + 16 <= n && parseSixteen(s + i, o)) {
                o += 8;
                i += 16;
                continue;
            }
#endif
            held = v;
        }
        ++i;
    }
    return o - out;
}

} // namespace

RecordOpener::RecordOpener(const QString& passphrase)
{
    RecordCodecState state;
    state.txtPassword = passphrase;
    QByteArray key = PassphraseKeyBytes(state);
    m_cipher.SetCipherKey(reinterpret_cast<const uint8_t*>(key.constData()), kKeyBits);
    wipeBytes(key.data(), size_t(key.size()));
}

RecordOpener::~RecordOpener() = default;

bool RecordOpener::open(QByteArrayView storedUtf8, QByteArray& plain)
{
    wipeBytes(plain.data(), size_t(plain.size()));
    plain.resize(0); // keeps the capacity for the next note
    if (storedUtf8.isEmpty())
        return false;
    plain.resize(storedUtf8.size() / 2);
    qsizetype count = parseAsciiHex(reinterpret_cast<const unsigned char*>(storedUtf8.data()),
                                    storedUtf8.size(), reinterpret_cast<uint8_t*>(plain.data()));
    if (count < 0) {
        // Not a stored form the program writes; the codec's own reading rule decides
        // (each character by the low eight bits of its code), exactly as it would.
        QByteArray bytes;
        count = ParseHexText(QString::fromUtf8(storedUtf8), bytes);
        plain = bytes;
    }
    if (count == 0 || count % 16 != 0) {
        wipeBytes(plain.data(), size_t(plain.size()));
        plain.resize(0);
        return false;
    }
    plain.resize(count);
    uint8_t* data = reinterpret_cast<uint8_t*>(plain.data());
    m_cipher.decryptBlocks(data, data, size_t(count));
    // The note ends before its first NUL, which drops the zero fill of the last block.
    if (const void* nul = std::memchr(data, 0, size_t(count))) {
        const qsizetype length = static_cast<const uint8_t*>(nul) - data;
        wipeBytes(data + length, size_t(count - length));
        plain.resize(length);
    }
    return true;
}

} // namespace talvenor
