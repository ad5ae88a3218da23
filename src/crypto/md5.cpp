// MD5 (RFC 1321): the only digest of the system, applied to passwords on their way to the
// record passphrase and the stored password check. One-shot over a whole buffer: full
// blocks are compressed where they lie, only the tail is copied into a padded block.
#include "crypto/md5.h"

#include "crypto/cp936.h"

#include <bit>
#include <cstring>

namespace talvenor {

namespace {

inline uint32_t loadLittle(const uint8_t* p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    if constexpr (std::endian::native == std::endian::big)
        w = (w >> 24) | ((w >> 8) & 0xFF00u) | ((w << 8) & 0xFF0000u) | (w << 24);
    return w;
}

// The auxiliary functions F, H and I; each step waits on the newest chaining word b, so
// its terms are arranged to need as few operations as possible after b is known.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_H(x, y, z) ((x) ^ ((y) ^ (z)))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

#define MD5_STEP(f, a, b, c, d, x, t, s)                                                           \
    a += (x) + (t);                                                                                \
    a += f(b, c, d);                                                                               \
    a = std::rotl(a, s) + (b);

// G(b, c, d) = (b & d) | (c & ~d): the second part does not wait on b.
#define MD5_STEP_G(a, b, c, d, x, t, s)                                                            \
    a += (x) + (t);                                                                                \
    a += (c) & ~(d);                                                                               \
    a += (b) & (d);                                                                                \
    a = std::rotl(a, s) + (b);

void compress(uint32_t state[4], const uint8_t* p, size_t blocks)
{
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; blocks > 0; --blocks, p += 64) {
        // Message words are read where they lie (little-endian), not copied first.
#define x(i) loadLittle(p + 4 * (i))
        const uint32_t aa = a, bb = b, cc = c, dd = d;

        // Round 1 (constants: floor(2^32 * |sin(i)|), as published).
        MD5_STEP(MD5_F, a, b, c, d, x(0), 0xd76aa478, 7)
        MD5_STEP(MD5_F, d, a, b, c, x(1), 0xe8c7b756, 12)
        MD5_STEP(MD5_F, c, d, a, b, x(2), 0x242070db, 17)
        MD5_STEP(MD5_F, b, c, d, a, x(3), 0xc1bdceee, 22)
        MD5_STEP(MD5_F, a, b, c, d, x(4), 0xf57c0faf, 7)
        MD5_STEP(MD5_F, d, a, b, c, x(5), 0x4787c62a, 12)
        MD5_STEP(MD5_F, c, d, a, b, x(6), 0xa8304613, 17)
        MD5_STEP(MD5_F, b, c, d, a, x(7), 0xfd469501, 22)
        MD5_STEP(MD5_F, a, b, c, d, x(8), 0x698098d8, 7)
        MD5_STEP(MD5_F, d, a, b, c, x(9), 0x8b44f7af, 12)
        MD5_STEP(MD5_F, c, d, a, b, x(10), 0xffff5bb1, 17)
        MD5_STEP(MD5_F, b, c, d, a, x(11), 0x895cd7be, 22)
        MD5_STEP(MD5_F, a, b, c, d, x(12), 0x6b901122, 7)
        MD5_STEP(MD5_F, d, a, b, c, x(13), 0xfd987193, 12)
        MD5_STEP(MD5_F, c, d, a, b, x(14), 0xa679438e, 17)
        MD5_STEP(MD5_F, b, c, d, a, x(15), 0x49b40821, 22)

        // Round 2.
        MD5_STEP_G(a, b, c, d, x(1), 0xf61e2562, 5)
        MD5_STEP_G(d, a, b, c, x(6), 0xc040b340, 9)
        MD5_STEP_G(c, d, a, b, x(11), 0x265e5a51, 14)
        MD5_STEP_G(b, c, d, a, x(0), 0xe9b6c7aa, 20)
        MD5_STEP_G(a, b, c, d, x(5), 0xd62f105d, 5)
        MD5_STEP_G(d, a, b, c, x(10), 0x02441453, 9)
        MD5_STEP_G(c, d, a, b, x(15), 0xd8a1e681, 14)
        MD5_STEP_G(b, c, d, a, x(4), 0xe7d3fbc8, 20)
        MD5_STEP_G(a, b, c, d, x(9), 0x21e1cde6, 5)
        MD5_STEP_G(d, a, b, c, x(14), 0xc33707d6, 9)
        MD5_STEP_G(c, d, a, b, x(3), 0xf4d50d87, 14)
        MD5_STEP_G(b, c, d, a, x(8), 0x455a14ed, 20)
        MD5_STEP_G(a, b, c, d, x(13), 0xa9e3e905, 5)
        MD5_STEP_G(d, a, b, c, x(2), 0xfcefa3f8, 9)
        MD5_STEP_G(c, d, a, b, x(7), 0x676f02d9, 14)
        MD5_STEP_G(b, c, d, a, x(12), 0x8d2a4c8a, 20)

        // Round 3.
        MD5_STEP(MD5_H, a, b, c, d, x(5), 0xfffa3942, 4)
        MD5_STEP(MD5_H, d, a, b, c, x(8), 0x8771f681, 11)
        MD5_STEP(MD5_H, c, d, a, b, x(11), 0x6d9d6122, 16)
        MD5_STEP(MD5_H, b, c, d, a, x(14), 0xfde5380c, 23)
        MD5_STEP(MD5_H, a, b, c, d, x(1), 0xa4beea44, 4)
        MD5_STEP(MD5_H, d, a, b, c, x(4), 0x4bdecfa9, 11)
        MD5_STEP(MD5_H, c, d, a, b, x(7), 0xf6bb4b60, 16)
        MD5_STEP(MD5_H, b, c, d, a, x(10), 0xbebfbc70, 23)
        MD5_STEP(MD5_H, a, b, c, d, x(13), 0x289b7ec6, 4)
        MD5_STEP(MD5_H, d, a, b, c, x(0), 0xeaa127fa, 11)
        MD5_STEP(MD5_H, c, d, a, b, x(3), 0xd4ef3085, 16)
        MD5_STEP(MD5_H, b, c, d, a, x(6), 0x04881d05, 23)
        MD5_STEP(MD5_H, a, b, c, d, x(9), 0xd9d4d039, 4)
        MD5_STEP(MD5_H, d, a, b, c, x(12), 0xe6db99e5, 11)
        MD5_STEP(MD5_H, c, d, a, b, x(15), 0x1fa27cf8, 16)
        MD5_STEP(MD5_H, b, c, d, a, x(2), 0xc4ac5665, 23)

        // Round 4.
        MD5_STEP(MD5_I, a, b, c, d, x(0), 0xf4292244, 6)
        MD5_STEP(MD5_I, d, a, b, c, x(7), 0x432aff97, 10)
        MD5_STEP(MD5_I, c, d, a, b, x(14), 0xab9423a7, 15)
        MD5_STEP(MD5_I, b, c, d, a, x(5), 0xfc93a039, 21)
        MD5_STEP(MD5_I, a, b, c, d, x(12), 0x655b59c3, 6)
        MD5_STEP(MD5_I, d, a, b, c, x(3), 0x8f0ccc92, 10)
        MD5_STEP(MD5_I, c, d, a, b, x(10), 0xffeff47d, 15)
        MD5_STEP(MD5_I, b, c, d, a, x(1), 0x85845dd1, 21)
        MD5_STEP(MD5_I, a, b, c, d, x(8), 0x6fa87e4f, 6)
        MD5_STEP(MD5_I, d, a, b, c, x(15), 0xfe2ce6e0, 10)
        MD5_STEP(MD5_I, c, d, a, b, x(6), 0xa3014314, 15)
        MD5_STEP(MD5_I, b, c, d, a, x(13), 0x4e0811a1, 21)
        MD5_STEP(MD5_I, a, b, c, d, x(4), 0xf7537e82, 6)
        MD5_STEP(MD5_I, d, a, b, c, x(11), 0xbd3af235, 10)
        MD5_STEP(MD5_I, c, d, a, b, x(2), 0x2ad7d2bb, 15)
        MD5_STEP(MD5_I, b, c, d, a, x(9), 0xeb86d391, 21)

#undef x
        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

#undef MD5_F
#undef MD5_H
#undef MD5_I
#undef MD5_STEP
#undef MD5_STEP_G

} // namespace

std::array<uint8_t, 16> md5Bytes(const void* data, size_t length)
{
    // The published initial chaining words A, B, C, D.
    uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const size_t whole = length / 64;
    compress(state, p, whole);

    // The tail, one 0x80 byte, zero bytes to 56 modulo 64, and the message length in
    // bits as 64 bits, least significant byte first: one or two final blocks.
    const size_t tail = length % 64;
    uint8_t last[128] = {};
    if (tail > 0)
        std::memcpy(last, p + 64 * whole, tail);
    last[tail] = 0x80;
    const size_t finalBlocks = tail < 56 ? 1 : 2;
    const uint64_t bits = uint64_t(length) << 3;
    for (int i = 0; i < 8; ++i)
        last[64 * finalBlocks - 8 + i] = uint8_t(bits >> (8 * i));
    compress(state, last, finalBlocks);

    std::array<uint8_t, 16> digest;
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 4; ++i)
            digest[4 * w + i] = uint8_t(state[w] >> (8 * i));
    return digest;
}

QString DigestText(const QString& text)
{
    const QByteArray bytes = toAnsi(text);
    const std::array<uint8_t, 16> digest = md5Bytes(bytes.constData(), size_t(bytes.size()));
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    QString out(32, Qt::Uninitialized);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    for (uint8_t byte : digest) {
        *o++ = kDigits[byte >> 4];
        *o++ = kDigits[byte & 15];
    }
    return out;
}

} // namespace talvenor
