// Code page 936 conversion through tables built once from the platform's converter, so
// that sealing a long note spends its time in the cipher, not in the conversion.
// The byte structure of the code page is fixed: 0x00-0x80 and 0xFF are single bytes,
// 0x81-0xFE lead a pair whose trail byte is 0x40-0x7E or 0x80-0xFE. Note bytes add
// GB18030's four-byte sequences (lead, 0x30-0x39, lead, 0x30-0x39), whose tables are built
// from the platform's GB18030 converter the first time a note needs one.
#include "crypto/cp936.h"

#include "crypto/sse2.h"

#include <QtGlobal>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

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

QString platformDecodeGb18030(QByteArrayView bytes)
{
    QStringDecoder decoder("GB18030", QStringDecoder::Flag::Stateless);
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

// ---- GB18030 four-byte sequences -------------------------------------------------------
// A sequence b1 b2 b3 b4 has the index ((b1 - 0x81) * 10 + b2 - 0x30) * 1260 +
// (b3 - 0x81) * 10 + b4 - 0x30. STORED FORMAT: notes hold these sequences.

// Indexes 0 to 39419 (0x81308130 to 0x8431A439) are the BMP characters GB18030 gives four
// bytes; the platform's table says which.
constexpr uint32_t kBmpFourByteCount = 39420;
// Index 189000 (0x90308130) is U+10000; from there the planes above the BMP run in order
// to U+10FFFF (0xE3329A35).
constexpr uint32_t kSupplementaryFirst = 189000;
constexpr uint32_t kSupplementaryCount = 0x100000;

void writeFourByte(uint32_t index, uint8_t* o)
{
    o[3] = uint8_t(0x30 + index % 10);
    index /= 10;
    o[2] = uint8_t(0x81 + index % 126);
    index /= 126;
    o[1] = uint8_t(0x30 + index % 10);
    o[0] = uint8_t(0x81 + index / 10);
}

struct FourByteTables
{
    // UTF-16 unit -> 1 + the index of the sequence it is written as; 0 for none.
    uint16_t sequenceOf[0x10000];
    // Index -> the unit its sequence reads as; 0 where it names no character.
    char16_t unitAt[kBmpFourByteCount];
    // The platform agrees that the planes above the BMP run in order from U+10000.
    bool supplementary;
};

// One unit per sequence of width bytes in all, 0 where the platform gives anything else;
// one call for all of them when the result lines up, one call each otherwise.
std::vector<char16_t> decodeGb18030Each(const QByteArray& all, qsizetype width)
{
    const qsizetype count = all.size() / width;
    std::vector<char16_t> units(size_t(count), 0);
    const QString decoded = cp936_detail::platformDecodeGb18030(all);
    if (decoded.isEmpty())
        return units;
    const bool oneEach = decoded.size() == count;
    for (qsizetype k = 0; k < count; ++k) {
        const QString one = oneEach ? QString()
                                    : cp936_detail::platformDecodeGb18030(
                                          QByteArrayView(all.constData() + k * width, width));
        const QStringView unit = oneEach ? QStringView(decoded).mid(k, 1) : QStringView(one);
        if (unit.size() == 1 && !unit.front().isSurrogate())
            units[size_t(k)] = unit.front().unicode();
    }
    return units;
}

std::unique_ptr<FourByteTables> buildFourByteTables()
{
    const Tables& t = tables();
    auto g = std::make_unique<FourByteTables>();
    std::memset(g->sequenceOf, 0, sizeof g->sequenceOf);
    std::memset(g->unitAt, 0, sizeof g->unitAt);
    g->supplementary = false;

    QByteArray all(4 * qsizetype(kBmpFourByteCount), Qt::Uninitialized);
    for (uint32_t index = 0; index < kBmpFourByteCount; ++index)
        writeFourByte(index, reinterpret_cast<uint8_t*>(all.data()) + 4 * index);
    const std::vector<char16_t> units = decodeGb18030Each(all, 4);
    // U+FFFD has a sequence of its own, but a converter also gives it for a sequence it
    // cannot map: it counts only where it appears once.
    const auto replacements = std::count(units.begin(), units.end(), char16_t(0xFFFD));

    // GB18030 gives two bytes to a few characters whose two bytes code page 936 reads as
    // characters of the private use area (0xA8BC, 0xFE50, ...), and gives those private
    // use characters four bytes instead. Code page 936 keeps its bytes, so each of those
    // characters takes the four bytes of the private use character that sits on its two
    // bytes: the pairs are listed here and settled once every sequence is known.
    QByteArray swappedPairs;
    std::vector<uint32_t> swappedIndexes;
    for (uint32_t index = 0; index < kBmpFourByteCount; ++index) {
        const char16_t u = units[index];
        if (u < 0x80 || (u == 0xFFFD && replacements != 1))
            continue;
        g->unitAt[index] = u;
        const uint16_t code = t.encode[u];
        if (code == '?') {
            if (g->sequenceOf[u] == 0)
                g->sequenceOf[u] = uint16_t(index + 1);
        } else if (code >= 0x100) {
            swappedPairs.append(char(code >> 8));
            swappedPairs.append(char(code & 0xFF));
            swappedIndexes.push_back(index);
        }
        // A character code page 936 holds keeps its own bytes; its four bytes still open.
    }
    const std::vector<char16_t> swapped = decodeGb18030Each(swappedPairs, 2);
    for (size_t k = 0; k < swapped.size(); ++k) {
        const char16_t x = swapped[k];
        if (x < 0x80 || x == 0xFFFD || t.encode[x] != '?' || g->sequenceOf[x] != 0)
            continue;
        g->unitAt[swappedIndexes[k]] = x;
        g->sequenceOf[x] = uint16_t(swappedIndexes[k] + 1);
    }

    // U+10000, U+20000 and U+10FFFF where GB18030 puts them.
    static const char kPlanes[] = "\x90\x30\x81\x30\x95\x32\x82\x36\xE3\x32\x9A\x35";
    g->supplementary = cp936_detail::platformDecodeGb18030(QByteArrayView(kPlanes, 12)) ==
                       QString::fromUcs4(U"\U00010000\U00020000\U0010FFFF");
    if (!g->supplementary)
        qWarning("talvenor: no GB18030 converter; characters outside code page 936 become '?'");
    return g;
}

const FourByteTables& fourByteTables()
{
    // Built the first time a note holds a character outside code page 936.
    static const std::unique_ptr<FourByteTables> g = buildFourByteTables();
    return *g;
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
#ifdef TALVENOR_SSE2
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
#ifdef TALVENOR_SSE2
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

namespace {

// Writes the bytes of the character at s[i], a unit at or above 0x80 that code page 936
// does not hold, and moves i past it; returns how many bytes it wrote.
Q_NEVER_INLINE qsizetype writeOutsideCodePage(const char16_t* s, qsizetype& i, qsizetype n,
                                              uint8_t* o)
{
    const char16_t c = s[i++];
    if (isHighSurrogate(c) && i < n && isLowSurrogate(s[i])) {
        const uint32_t cp = QChar::surrogateToUcs4(c, s[i++]);
        if (!fourByteTables().supplementary) {
            *o = '?';
            return 1;
        }
        writeFourByte(kSupplementaryFirst + (cp - 0x10000), o);
        return 4;
    }
    const uint16_t sequence = QChar::isSurrogate(c) ? 0 : fourByteTables().sequenceOf[c];
    if (sequence == 0) {
        *o = '?'; // a lone surrogate, or no converter
        return 1;
    }
    writeFourByte(sequence - 1u, o);
    return 4;
}

// The character of the four-byte sequence at p (avail bytes from there, p[0] a lead
// byte) written to o as one or two units; returns how many, 0 when there is none.
Q_NEVER_INLINE qsizetype readFourByte(const uint8_t* p, qsizetype avail, char16_t* o)
{
    if (avail < 4)
        return 0;
    const unsigned d1 = p[1] - 0x30u, l2 = p[2] - 0x81u, d3 = p[3] - 0x30u;
    if (d1 > 9 || l2 >= 126 || d3 > 9)
        return 0;
    const uint32_t index = ((uint32_t(p[0] - 0x81u) * 10 + d1) * 126 + l2) * 10 + d3;
    const FourByteTables& g = fourByteTables();
    if (index < kBmpFourByteCount) {
        o[0] = g.unitAt[index];
        return o[0] != 0 ? 1 : 0;
    }
    if (index - kSupplementaryFirst < kSupplementaryCount && g.supplementary) {
        const char32_t cp = char32_t(0x10000 + (index - kSupplementaryFirst));
        o[0] = QChar::highSurrogate(cp);
        o[1] = QChar::lowSurrogate(cp);
        return 2;
    }
    return 0;
}

template <bool NoteBytes> qsizetype encode(QStringView text, uint8_t* out)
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
        const uint16_t code = t.encode[c];
        if (code >= 0x100) {
            o[0] = uint8_t(code >> 8);
            o[1] = uint8_t(code);
            o += 2;
            ++i;
        } else if (code != '?') {
            *o++ = uint8_t(code);
            ++i;
        } else if constexpr (NoteBytes) {
            o += writeOutsideCodePage(s, i, n, o);
        } else {
            *o++ = '?';
            ++i;
            // A surrogate pair is one code point and so one '?'.
            if (isHighSurrogate(c) && i < n && isLowSurrogate(s[i]))
                ++i;
        }
    }
    return o - out;
}

template <bool NoteBytes> QString decode(QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    if (n == 0)
        return {};
    const Tables& t = tables();
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
    // At most one UTF-16 unit per byte (a four-byte sequence gives at most two).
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
            if (c != 0) {
                *o++ = c;
                i += 2;
            } else if (qsizetype units = NoteBytes ? readFourByte(p + i, n - i, o) : 0) {
                // No trail byte is a digit, so a four-byte sequence is never a pair.
                o += units;
                i += 4;
            } else {
                *o++ = u'?';
                ++i;
                break;
            }
            if (i >= n || unsigned(p[i]) - 0x81u >= unsigned(kLeadCount))
                break;
        }
    }
    out.truncate(o - begin);
    return out;
}

} // namespace

qsizetype toAnsiBytes(QStringView text, uint8_t* out)
{
    return encode<false>(text, out);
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
    return decode<false>(bytes);
}

qsizetype toNoteBytes(QStringView text, uint8_t* out)
{
    return encode<true>(text, out);
}

QByteArray toNoteBytes(QStringView text)
{
    if (text.isEmpty())
        return {};
    QByteArray out(kMaxNoteBytesPerUnit * text.size(), Qt::Uninitialized);
    out.truncate(toNoteBytes(text, reinterpret_cast<uint8_t*>(out.data())));
    return out;
}

QString fromNoteBytes(QByteArrayView bytes)
{
    return decode<true>(bytes);
}

QString firstCharacterOutsideCodePage936(QStringView text)
{
    const Tables& t = tables();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80)
            continue;
        if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1].unicode()))
            return text.mid(i, 2).toString();
        if (QChar::isSurrogate(c) || t.encode[c] == '?')
            return text.mid(i, 1).toString();
    }
    return {};
}

} // namespace talvenor
