// Writing and reading the hex digits of the stored form, with SSE2 paths for whole runs of
// digits where the build has them; the scalar paths decide everything the vector paths
// leave to them.
#include "crypto/hex_text.h"

#include "crypto/sse2.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace talvenor {

namespace {

// Each byte's two digits as two UTF-16 units, ready to store as one 32-bit word.
struct HexPairs
{
    uint32_t word[256];
    constexpr HexPairs() : word()
    {
        constexpr char16_t digits[] = u"0123456789ABCDEF";
        for (int b = 0; b < 256; ++b) {
            const uint32_t high = digits[b >> 4], low = digits[b & 15];
            word[b] = std::endian::native == std::endian::little ? (low << 16 | high)
                                                                 : (high << 16 | low);
        }
    }
};
constexpr HexPairs kHexPairs;

// The value of a hexadecimal digit by the low eight bits of its character code, -1 for
// every other character (which the parser skips).
struct HexValues
{
    int8_t value[256];
    constexpr HexValues() : value()
    {
        for (int c = 0; c < 256; ++c)
            value[c] = c >= '0' && c <= '9'   ? int8_t(c - '0')
                       : c >= 'A' && c <= 'F' ? int8_t(c - 'A' + 10)
                       : c >= 'a' && c <= 'f' ? int8_t(c - 'a' + 10)
                                              : int8_t(-1);
    }
};
constexpr HexValues kHexValues;

void hexBytes(const uint8_t* p, qsizetype n, char16_t* o)
{
    qsizetype i = 0;
#ifdef TALVENOR_SSE2
    const __m128i lowNibbles = _mm_set1_epi8(0x0F);
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i zeroDigit = _mm_set1_epi8('0');
    const __m128i letterGap = _mm_set1_epi8('A' - '0' - 10);
    const __m128i zero = _mm_setzero_si128();
    auto digits = [&](__m128i nibbles) {
        const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(nibbles, nine), letterGap);
        return _mm_add_epi8(_mm_add_epi8(nibbles, zeroDigit), letters);
    };
    for (; i + 16 <= n; i += 16, o += 32) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i high = _mm_and_si128(_mm_srli_epi16(v, 4), lowNibbles);
        const __m128i low = _mm_and_si128(v, lowNibbles);
        // High digit first: bytes 0..7 and 8..15 as digit pairs.
        const __m128i first = digits(_mm_unpacklo_epi8(high, low));
        const __m128i second = digits(_mm_unpackhi_epi8(high, low));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(first, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(first, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_unpacklo_epi8(second, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 24), _mm_unpackhi_epi8(second, zero));
    }
#endif
    for (; i < n; ++i, o += 2)
        std::memcpy(o, &kHexPairs.word[p[i]], 4);
}

#ifdef TALVENOR_SSE2
// The digit values (0-15) of sixteen bytes c, and in valid a mask of those that are
// hexadecimal digits.
TALVENOR_ALWAYS_INLINE __m128i byteDigitValues(__m128i c, __m128i& valid)
{
    const __m128i digit = _mm_sub_epi8(c, _mm_set1_epi8('0'));
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    valid = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit),
                         _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter));
    // A digit's distance from 'a' wraps far above 15 and a letter's distance from '0' is
    // above 15 too, so the smaller of the two is the value.
    return _mm_min_epu8(digit, _mm_add_epi8(letter, _mm_set1_epi8(10)));
}

// The digit values of sixteen characters, and in valid a mask of those that are
// hexadecimal digits by their whole code (anything unusual is left to the scalar path).
TALVENOR_ALWAYS_INLINE __m128i digitValues(const char16_t* s, __m128i& valid)
{
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8));
    // Codes above 0xFF become 0xFF: no digit.
    return byteDigitValues(_mm_packus_epi16(a, b), valid);
}

// Digit values in pairs, the high digit at the even position, as one byte per 16-bit lane.
TALVENOR_ALWAYS_INLINE __m128i pairBytes(__m128i values)
{
    const __m128i high = _mm_slli_epi16(_mm_and_si128(values, _mm_set1_epi16(0x00FF)), 4);
    return _mm_or_si128(high, _mm_srli_epi16(values, 8));
}

// Thirty-two characters that are all hexadecimal digits (one group of the stored form)
// become sixteen bytes; false when they are not.
TALVENOR_ALWAYS_INLINE bool parseThirtyTwoDigits(const char16_t* s, uint8_t* o)
{
    __m128i validA, validB;
    const __m128i a = digitValues(s, validA);
    const __m128i b = digitValues(s + 16, validB);
    if (_mm_movemask_epi8(_mm_and_si128(validA, validB)) != 0xFFFF)
        return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(pairBytes(a), pairBytes(b)));
    return true;
}

// The same for sixteen characters and eight bytes.
TALVENOR_ALWAYS_INLINE bool parseSixteenDigits(const char16_t* s, uint8_t* o)
{
    __m128i valid;
    const __m128i bytes = pairBytes(digitValues(s, valid));
    if (_mm_movemask_epi8(valid) != 0xFFFF)
        return false;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(bytes, bytes));
    return true;
}

// Sixteen ASCII bytes that are all hexadecimal digits become eight bytes; false when they
// are not (the scalar path then reads them one by one).
TALVENOR_ALWAYS_INLINE bool parseSixteenBytes(const unsigned char* s, uint8_t* o)
{
    __m128i valid;
    const __m128i values =
        byteDigitValues(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), valid);
    if (_mm_movemask_epi8(valid) != 0xFFFF)
        return false;
    const __m128i bytes = pairBytes(values);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(bytes, bytes));
    return true;
}
#endif

} // namespace

qsizetype HexTextLength(qsizetype n, qsizetype groupSize)
{
    if (n <= 0)
        return 0;
    return 2 * n + (groupSize > 0 ? 2 * ((n - 1) / groupSize) : 0);
}

QString HexBlockText(const uint8_t* bytes, qsizetype n, qsizetype groupSize)
{
    if (bytes == nullptr || n <= 0)
        return {};
    if (groupSize <= 0)
        groupSize = n; // no separators at all
    QString out(HexTextLength(n, groupSize), Qt::Uninitialized);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < n; i += groupSize) {
        if (i > 0) {
            o[0] = u' ';
            o[1] = u' ';
            o += 2;
        }
        const qsizetype m = std::min(groupSize, n - i);
        hexBytes(bytes + i, m, o);
        o += 2 * m;
    }
    return out;
}

qsizetype ParseHexText(const QString& text, QByteArray& out)
{
    const qsizetype n = text.size();
    // At most one byte per two characters; one spare byte is never counted.
    QByteArray bytes(n / 2 + 1, Qt::Uninitialized);
    uint8_t* const begin = reinterpret_cast<uint8_t*>(bytes.data());
    uint8_t* o = begin;
    const char16_t* s = reinterpret_cast<const char16_t*>(text.utf16());
    int held = -1; // the first digit of a byte, waiting for its second
    qsizetype i = 0;
    while (i < n) {
        const int v = kHexValues.value[s[i] & 0xFF];
        if (v < 0) {
            ++i;
            continue;
        }
        if (held >= 0) {
            *o++ = uint8_t(held << 4 | v);
            held = -1;
        } else {
#ifdef TALVENOR_SSE2
            if (i + 32 <= n && parseThirtyTwoDigits(s + i, o)) {
                o += 16;
                i += 32;
                continue;
            }
            if (i + 16 <= n && parseSixteenDigits(s + i, o)) {
                o += 8;
                i += 16;
                continue;
            }
#endif
            held = v;
        }
        ++i;
    }
    // A digit still held at the end is dropped.
    const qsizetype count = o - begin;
    if (count == 0) {
        out.clear();
        return 0;
    }
    bytes.truncate(count);
    out = std::move(bytes);
    return count;
}

qsizetype ParseAsciiHex(const unsigned char* s, qsizetype n, uint8_t* out)
{
    uint8_t* o = out;
    int held = -1;
    qsizetype i = 0;
    while (i < n) {
        const int v = kHexValues.value[s[i]];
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
#ifdef TALVENOR_SSE2
            if (i + 16 <= n && parseSixteenBytes(s + i, o)) {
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

} // namespace talvenor
