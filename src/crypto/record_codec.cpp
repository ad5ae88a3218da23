// The record text codec: seals a note into StorageCipherText and opens it again, working
// in place on the exchange buffer PS_mima with the passphrase in txtPassword. It never
// throws: whatever fails leaves PS_mima as it was and says so in its result.
#include "crypto/record_codec.h"

#include "crypto/cp936.h"
#include "crypto/md5.h"
#include "crypto/rijndael.h"
#include "crypto/scrambler.h"
#include "crypto/wipe.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define TALVENOR_CODEC_SSE2 1
#endif

namespace talvenor {

// STORED FORMAT: the PasswordCheck of kInitialPassword under this build's scrambler key;
// a new data file carries it, so it changes only together with the scrambler key.
const QString kInitialPasswordCheck = QStringLiteral("A636896B3AA6BE93124EC18738DA4983");
// Held before a stored check has been read: 32 hex digits that no password is known to give.
const QString kFallbackPasswordCheck = QStringLiteral("00000000000000000000000000000000");

namespace {

constexpr int kBlockBytes = 16; // the cipher block, whatever the group size says

bool isKeySize(int bits)
{
    return bits == 128 || bits == 192 || bits == 256;
}

// Characters of n bytes in groups of groupSize joined by two spaces.
qsizetype hexTextLength(qsizetype n, qsizetype groupSize)
{
    if (n <= 0)
        return 0;
    return 2 * n + (groupSize > 0 ? 2 * ((n - 1) / groupSize) : 0);
}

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
#ifdef TALVENOR_CODEC_SSE2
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

#ifdef TALVENOR_CODEC_SSE2
// The digit values (0-15) of sixteen characters, and in valid a mask of those that are
// hexadecimal digits by their whole code (anything unusual is left to the scalar path).
inline __m128i digitValues(const char16_t* s, __m128i& valid)
{
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8));
    const __m128i c = _mm_packus_epi16(a, b); // codes above 0xFF become 0xFF: no digit
    const __m128i digit = _mm_sub_epi8(c, _mm_set1_epi8('0'));
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    valid = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit),
                         _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter));
    // A digit's distance from 'a' wraps far above 15 and a letter's distance from '0' is
    // above 15 too, so the smaller of the two is the value.
    return _mm_min_epu8(digit, _mm_add_epi8(letter, _mm_set1_epi8(10)));
}

// Digit values in pairs, the high digit at the even position, as one byte per 16-bit lane.
inline __m128i pairBytes(__m128i values)
{
    const __m128i high = _mm_slli_epi16(_mm_and_si128(values, _mm_set1_epi16(0x00FF)), 4);
    return _mm_or_si128(high, _mm_srli_epi16(values, 8));
}

// Thirty-two characters that are all hexadecimal digits (one group of the stored form)
// become sixteen bytes; false when they are not.
bool parseThirtyTwoDigits(const char16_t* s, uint8_t* o)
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
bool parseSixteenDigits(const char16_t* s, uint8_t* o)
{
    __m128i valid;
    const __m128i bytes = pairBytes(digitValues(s, valid));
    if (_mm_movemask_epi8(valid) != 0xFFFF)
        return false;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(bytes, bytes));
    return true;
}
#endif

} // namespace

QString HexBlockText(const uint8_t* bytes, qsizetype n, qsizetype groupSize)
{
    if (bytes == nullptr || n <= 0)
        return {};
    if (groupSize <= 0)
        groupSize = n; // no separators at all
    QString out(hexTextLength(n, groupSize), Qt::Uninitialized);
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
#ifdef TALVENOR_CODEC_SSE2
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

QByteArray PassphraseKeyBytes(const RecordCodecState& state)
{
    // Cut or zero-padded to 32 bytes: for a RecordPassphrase these are the character
    // codes of its 32 hex digits, not the 16 digest bytes.
    QByteArray key = toAnsi(state.txtPassword);
    key.resize(32, '\0');
    return key;
}

void SetBoxText(QString& box, const QString& text)
{
    if (text.size() <= kMaxBoxTextLength)
        box = text;
}

void InitCipherOptions(RecordCodecState& state, const QString& computerName)
{
    state.cboBlockSize = CodecOptionList{};
    state.cboBlockSize.items = {QStringLiteral("128 Bit")};
    state.cboBlockSize.itemData = {128};
    state.cboBlockSize.enabled = false;
    state.cboKeySize = CodecOptionList{};
    state.cboKeySize.items = {QStringLiteral("128 Bit"), QStringLiteral("192 Bit"),
                              QStringLiteral("256 Bit")};
    state.cboKeySize.itemData = {128, 192, 256};
    state.cboBlockSize.selected = 0;
    state.cboKeySize.selected = 0;
    state.txtPassword = computerName;
    state.cboKeySize.selected = int(state.cboKeySize.items.indexOf(QStringLiteral("256 Bit")));
}

bool EncryptRecordText(RecordCodecState& state)
{
    try {
        if (state.PS_mima.isEmpty())
            return true; // the empty note is never sealed: its stored form is the empty text
        if (state.txtPassword.isEmpty())
            return false;
        const int keyBits = state.cboKeySize.selectedData();
        const qsizetype groupSize = state.cboBlockSize.selectedData() / 8;
        if (!isKeySize(keyBits) || groupSize <= 0)
            return false;
        // Every character gives at least one byte and every byte two digits: a text this
        // long can only give a result the buffer refuses.
        if (state.PS_mima.size() > kMaxBoxTextLength / 2)
            return false;

        // The note bytes (code page 936, four bytes for a character outside it), zero
        // filled to whole blocks; no length is recorded.
        const qsizetype room = kMaxNoteBytesPerUnit * state.PS_mima.size() + kBlockBytes;
        QByteArray bytes(room, Qt::Uninitialized);
        uint8_t* data = reinterpret_cast<uint8_t*>(bytes.data());
        const qsizetype n = toNoteBytes(state.PS_mima, data);
        const qsizetype padded = (n + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
        // A result the buffer would refuse is not worth computing.
        if (hexTextLength(padded, groupSize) > kMaxBoxTextLength)
            return false;
        std::memset(data + n, 0, size_t(padded - n));

        QByteArray key = PassphraseKeyBytes(state);
        cRijndael cipher;
        cipher.SetCipherKey(reinterpret_cast<const uint8_t*>(key.constData()), keyBits);
        wipeByteArray(key);
        cipher.encryptBlocks(data, data, size_t(padded));
        // The length was checked above, so the buffer takes the result.
        SetBoxText(state.PS_mima, HexBlockText(data, padded, groupSize));
        return true;
    } catch (...) {
        // Out of memory or a cipher failure: PS_mima stays as it was.
        return false;
    }
}

bool DecryptRecordText(RecordCodecState& state)
{
    try {
        if (state.PS_mima.isEmpty())
            return true; // the empty text opens to the empty note
        if (state.txtPassword.isEmpty())
            return false;
        const int keyBits = state.cboKeySize.selectedData();
        if (!isKeySize(keyBits))
            return false;

        QByteArray bytes;
        const qsizetype count = ParseHexText(state.PS_mima, bytes);
        if (count == 0 || count % kBlockBytes != 0)
            return false;
        QByteArray key = PassphraseKeyBytes(state);
        cRijndael cipher;
        cipher.SetCipherKey(reinterpret_cast<const uint8_t*>(key.constData()), keyBits);
        wipeByteArray(key);
        uint8_t* data = reinterpret_cast<uint8_t*>(bytes.data());
        cipher.decryptBlocks(data, data, size_t(count));

        // The text ends before its first NUL, which drops the zero fill of the last block.
        const void* nul = std::memchr(data, 0, size_t(count));
        const qsizetype length = nul ? static_cast<const uint8_t*>(nul) - data : count;
        const QString plain = fromNoteBytes(QByteArrayView(bytes.constData(), length));
        wipeByteArray(bytes); // the plain note bytes
        // A buffer set directly may hold a stored text whose opened form the box refuses.
        if (plain.size() > kMaxBoxTextLength)
            return false;
        SetBoxText(state.PS_mima, plain);
        return true;
    } catch (...) {
        // Out of memory or a cipher failure: PS_mima stays as it was.
        return false;
    }
}

QString RecordPassphrase(const QString& password)
{
    QString passphrase = DigestText(ScrambleText(password));
    // A login keeps it (and shares it into the codec) for as long as it lasts.
    keepOutOfSwap(passphrase.constData(), size_t(passphrase.size()) * sizeof(QChar));
    return passphrase;
}

QString PasswordCheck(const QString& password)
{
    return DigestText(ScrambleText(DigestText(password)));
}

namespace {
// A codec state with its options set and passphrase in txtPassword; the computer name
// InitCipherOptions would put there is replaced at once.
RecordCodecState codecFor(const QString& passphrase, const QString& buffer)
{
    RecordCodecState state;
    InitCipherOptions(state, QString());
    state.txtPassword = passphrase;
    state.PS_mima = buffer;
    return state;
}
} // namespace

std::optional<QString> sealText(const QString& text, const QString& passphrase)
{
    RecordCodecState state = codecFor(passphrase, text);
    if (!EncryptRecordText(state))
        return std::nullopt;
    return std::move(state.PS_mima);
}

std::optional<QString> openText(const QString& stored, const QString& passphrase)
{
    RecordCodecState state = codecFor(passphrase, stored);
    if (!DecryptRecordText(state))
        return std::nullopt;
    return std::move(state.PS_mima);
}

} // namespace talvenor
