// Code page 936 conversion through tables built once from the platform's converter, so
// that sealing a long note spends its time in the cipher, not in the conversion.
// The byte structure of the code page is fixed: 0x00-0x80 and 0xFF are single bytes,
// 0x81-0xFE lead a pair whose trail byte is 0x40-0x7E or 0x80-0xFE.
#include "crypto/cp936.h"

#include <QtGlobal>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define TALVENOR_CP936_SSE2 1
#endif

#ifndef _WIN32
#include <QStringDecoder>
#endif

namespace talvenor {

#ifndef _WIN32
namespace cp936_detail {
QString platformDecode(QByteArrayView bytes)
{
    // ICU's "windows-936-2000" is the Windows code page 936 table, euro sign at 0x80.
    QStringDecoder decoder("windows-936-2000", QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        return {};
    return decoder.decode(bytes);
}
} // namespace cp936_detail
#endif

namespace {

constexpr int kLeadCount = 0xFE - 0x81 + 1; // 126 lead bytes

constexpr unsigned pairIndex(unsigned lead, unsigned trail)
{
    return (lead - 0x81) << 8 | trail;
}

bool isTrailByte(int b)
{
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE);
}

struct Tables
{
    // Bytes 0x80..0xFF read as one character; 0 marks a lead byte.
    char16_t high[128];
    // The character of lead and trail at pairIndex(lead, trail); 0 where the trail byte is
    // not one. Every trail value has its entry, so decoding needs no range check on it.
    char16_t pairs[kLeadCount * 256];
    // UTF-16 unit -> one byte (value < 0x100) or lead << 8 | trail; '?' where unmapped.
    uint16_t encode[0x10000];
};

// A character the platform could not give becomes '?', which still consumes its bytes.
char16_t mappedOrQuestion(QStringView decoded)
{
    if (decoded.size() != 1)
        return u'?';
    const char16_t c = decoded.front().unicode();
    if (c == 0 || c == 0xFFFD || QChar::isSurrogate(c))
        return u'?';
    return c;
}

std::unique_ptr<Tables> buildTables()
{
    auto t = std::make_unique<Tables>();
    std::memset(t->high, 0, sizeof t->high);
    std::memset(t->pairs, 0, sizeof t->pairs);
    for (int u = 0; u < 0x10000; ++u)
        t->encode[u] = u < 0x80 ? uint16_t(u) : uint16_t('?');

    // Every character of the code page in one run: the two high single bytes, then every
    // lead with every trail. Each sequence should give exactly one UTF-16 unit.
    QByteArray all;
    all.reserve(2 + 2 * kLeadCount * 190);
    all.append(char(0x80));
    all.append(char(0xFF));
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail)
            if (isTrailByte(trail)) {
                all.append(char(lead));
                all.append(char(trail));
            }
    const QString decoded = cp936_detail::platformDecode(all);
    if (decoded.isEmpty())
        qWarning("talvenor: no converter for code page 936; only ASCII text is converted");
    const bool oneEach = decoded.size() == 2 + (all.size() - 2) / 2;

    qsizetype unit = 0;
    auto next = [&](QByteArrayView sequence) -> char16_t {
        if (oneEach)
            return mappedOrQuestion(QStringView(decoded).mid(unit++, 1));
        return decoded.isEmpty() ? u'?' : mappedOrQuestion(cp936_detail::platformDecode(sequence));
    };
    auto learn = [&](char16_t c, uint16_t code) {
        // The first sequence of a character is the one it encodes to; ASCII stays itself.
        if (c >= 0x80 && c != u'?' && t->encode[c] == '?')
            t->encode[c] = code;
    };

    for (int b : {0x80, 0xFF}) {
        const char byte = char(b);
        const char16_t c = next(QByteArrayView(&byte, 1));
        t->high[b - 0x80] = c;
        learn(c, uint16_t(b));
    }
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (!isTrailByte(trail))
                continue;
            const char pair[2] = {char(lead), char(trail)};
            const char16_t c = next(QByteArrayView(pair, 2));
            t->pairs[pairIndex(lead, trail)] = c;
            learn(c, uint16_t(lead << 8 | trail));
        }
    return t;
}

const Tables& tables()
{
    // Built on first use; a function-local static is initialised once, thread-safely.
    static const std::unique_ptr<Tables> t = buildTables();
    return *t;
}

bool isHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Copies the ASCII run at s[i..n) to o as bytes; returns how many units it took.
qsizetype narrowAsciiRun(const char16_t* s, qsizetype n, uint8_t* o)
{
    qsizetype i = 0;
#ifdef TALVENOR_CP936_SSE2
    const __m128i high = _mm_set1_epi16(int16_t(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), zero)) != 0xFFFF)
            break;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o + i), _mm_packus_epi16(v, v));
    }
#endif
    for (; i < n && s[i] < 0x80; ++i)
        o[i] = uint8_t(s[i]);
    return i;
}

// Widens the ASCII run at p[0..n) to o; returns how many bytes it took.
qsizetype widenAsciiRun(const uint8_t* p, qsizetype n, char16_t* o)
{
    qsizetype i = 0;
#ifdef TALVENOR_CP936_SSE2
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        if (_mm_movemask_epi8(v) != 0)
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i + 8), _mm_unpackhi_epi8(v, zero));
    }
#endif
    for (; i < n && p[i] < 0x80; ++i)
        o[i] = p[i];
    return i;
}

} // namespace

bool codePage936Available()
{
    // "中文" and the euro sign, which sits at 0x80 in this code page alone.
    static const char kBytes[] = "\xD6\xD0\xCE\xC4\x80";
    return cp936_detail::platformDecode(QByteArrayView(kBytes, 5)) ==
           QString::fromUtf16(u"\u4E2D\u6587\u20AC");
}

qsizetype toAnsiBytes(QStringView text, uint8_t* out)
{
    const qsizetype n = text.size();
    if (n == 0)
        return 0;
    const Tables& t = tables();
    const char16_t* s = text.utf16();
    uint8_t* o = out;
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = s[i];
        if (c < 0x80) {
            const qsizetype run = narrowAsciiRun(s + i, n - i, o);
            i += run;
            o += run;
            continue;
        }
        ++i;
        const uint16_t code = t.encode[c];
        if (code < 0x100) {
            *o++ = uint8_t(code);
            // A surrogate pair is one code point and so one '?'.
            if (isHighSurrogate(c) && i < n && isLowSurrogate(s[i]))
                ++i;
        } else {
            o[0] = uint8_t(code >> 8);
            o[1] = uint8_t(code);
            o += 2;
        }
    }
    return o - out;
}

QByteArray toAnsi(QStringView text)
{
    if (text.isEmpty())
        return {};
    QByteArray out(2 * text.size(), Qt::Uninitialized);
    out.truncate(toAnsiBytes(text, reinterpret_cast<uint8_t*>(out.data())));
    return out;
}

QString fromAnsi(QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    if (n == 0)
        return {};
    const Tables& t = tables();
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
    // At most one UTF-16 unit per byte.
    QString out(n, Qt::Uninitialized);
    char16_t* const begin = reinterpret_cast<char16_t*>(out.data());
    char16_t* o = begin;
    qsizetype i = 0;
    while (i < n) {
        const uint8_t b = p[i];
        if (b < 0x80) {
            const qsizetype run = widenAsciiRun(p + i, n - i, o);
            i += run;
            o += run;
            continue;
        }
        if (b == 0x80 || b == 0xFF) {
            *o++ = t.high[b - 0x80];
            ++i;
            continue;
        }
        // A lead byte: with a valid trail the pair is one character; otherwise the lead
        // alone is '?' and the next byte is read on its own. Chinese text is long runs of
        // pairs, decoded here without going back to the checks above.
        for (;;) {
            // A lead byte at the end has no trail: the entry of trail 0 is no character.
            const char16_t c = t.pairs[pairIndex(p[i], i + 1 < n ? p[i + 1] : 0)];
            if (c == 0) {
                *o++ = u'?';
                ++i;
                break;
            }
            *o++ = c;
            i += 2;
            if (i >= n || unsigned(p[i]) - 0x81u >= unsigned(kLeadCount))
                break;
        }
    }
    out.truncate(o - begin);
    return out;
}

} // namespace talvenor
