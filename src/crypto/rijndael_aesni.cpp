// The cipher's hardware engine: every round is one AES instruction, eight blocks in flight
// so that the instruction's latency is covered by its throughput. Compiled for the AES
// instructions through a function attribute only, so the rest of the program keeps the
// baseline instruction set and runs on processors without them.
#include "crypto/rijndael_aesni.h"

#include "crypto/wipe.h"

#include <cstdlib>

#if defined(__x86_64__) || defined(_M_X64)
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#include <wmmintrin.h>
// MSVC offers the intrinsics without a target switch.
#define TALVENOR_AESNI_TARGET
#define TALVENOR_AESNI_UNROLL
#define TALVENOR_AESNI 1
#elif defined(__GNUC__) || defined(__clang__)
#include <cpuid.h>
#include <wmmintrin.h>
#define TALVENOR_AESNI_TARGET __attribute__((target("aes,sse2")))
// The block and round loops must be unrolled completely so that the blocks stay in
// registers; asked for explicitly, whatever the optimisation level.
#if defined(__clang__)
#define TALVENOR_AESNI_UNROLL _Pragma("unroll")
#else
#define TALVENOR_AESNI_UNROLL _Pragma("GCC unroll 16")
#endif
#define TALVENOR_AESNI 1
#endif
#endif

#ifndef TALVENOR_AESNI
#define TALVENOR_AESNI 0
#endif

namespace talvenor::aesni {

#if TALVENOR_AESNI

namespace {

bool cpuidHasAes()
{
#if defined(_MSC_VER) && !defined(__clang__)
    int info[4];
    __cpuid(info, 1);
    return (info[2] & (1 << 25)) != 0;
#else
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0)
        return false;
    return (c & bit_AES) != 0;
#endif
}

// The key-expansion instruction works on words 1 and 3 of its operand: word 1 of its result
// is SubWord(RotWord(x)) ^ rcon, word 0 is SubWord(x). The round constant must be an
// immediate, hence one instance per constant.
template <int Rcon> TALVENOR_AESNI_TARGET uint32_t subRotRcon(uint32_t w)
{
    const __m128i r = _mm_aeskeygenassist_si128(_mm_set1_epi32(static_cast<int>(w)), Rcon);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(r, 0x55)));
}

TALVENOR_AESNI_TARGET uint32_t subWord(uint32_t w)
{
    const __m128i r = _mm_aeskeygenassist_si128(_mm_set1_epi32(static_cast<int>(w)), 0);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(r));
}

// SubWord(RotWord(w)) ^ rcon[index] with the round constants 0x01 ... 0x36.
uint32_t scheduleCore(uint32_t w, int index)
{
    switch (index) {
    case 0:
        return subRotRcon<0x01>(w);
    case 1:
        return subRotRcon<0x02>(w);
    case 2:
        return subRotRcon<0x04>(w);
    case 3:
        return subRotRcon<0x08>(w);
    case 4:
        return subRotRcon<0x10>(w);
    case 5:
        return subRotRcon<0x20>(w);
    case 6:
        return subRotRcon<0x40>(w);
    case 7:
        return subRotRcon<0x80>(w);
    case 8:
        return subRotRcon<0x1B>(w);
    default:
        return subRotRcon<0x36>(w);
    }
}

inline uint32_t loadWord(const uint8_t* p)
{
    // x86 is little-endian: byte 0 is the low byte, as the round keys keep it.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// N blocks through all rounds at once; their rounds are independent, so the instructions
// of one block fill the latency of another's.
template <int Nr, int N, bool Encrypt>
TALVENOR_AESNI_TARGET inline void cryptN(const __m128i* k, const uint8_t* in, uint8_t* out)
{
    __m128i b[N];
    TALVENOR_AESNI_UNROLL
    for (int i = 0; i < N; ++i)
        b[i] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * i)), k[0]);
    TALVENOR_AESNI_UNROLL
    for (int r = 1; r < Nr; ++r) {
        const __m128i key = k[r];
        TALVENOR_AESNI_UNROLL
        for (int i = 0; i < N; ++i)
            b[i] = Encrypt ? _mm_aesenc_si128(b[i], key) : _mm_aesdec_si128(b[i], key);
    }
    TALVENOR_AESNI_UNROLL
    for (int i = 0; i < N; ++i) {
        const __m128i last =
            Encrypt ? _mm_aesenclast_si128(b[i], k[Nr]) : _mm_aesdeclast_si128(b[i], k[Nr]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), last);
    }
}

// Eight blocks in flight: enough to keep both AES units of current processors busy.
constexpr size_t kInFlight = 8;

template <int Nr, bool Encrypt>
TALVENOR_AESNI_TARGET void cryptBlocks(const uint32_t* words, const uint8_t* in, uint8_t* out,
                                       size_t blocks)
{
    __m128i k[Nr + 1];
    TALVENOR_AESNI_UNROLL
    for (int r = 0; r <= Nr; ++r)
        k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 4 * r));
    for (; blocks >= kInFlight; blocks -= kInFlight, in += 16 * kInFlight, out += 16 * kInFlight)
        cryptN<Nr, kInFlight, Encrypt>(k, in, out);
    if (blocks >= 4) {
        cryptN<Nr, 4, Encrypt>(k, in, out);
        blocks -= 4;
        in += 64;
        out += 64;
    }
    for (; blocks > 0; --blocks, in += 16, out += 16)
        cryptN<Nr, 1, Encrypt>(k, in, out);
    // The round keys spilled to the stack stay there no longer than the call.
    wipeBytes(k, sizeof(k));
}

} // namespace

bool compiledIn()
{
    return true;
}

bool processorHasAes()
{
    static const bool has = cpuidHasAes();
    return has;
}

void expandKey(const uint8_t* key, int keyBits, uint32_t* w)
{
    const int nk = keyBits / 32;
    const int total = 4 * (nk + 7);
    for (int i = 0; i < nk; ++i)
        w[i] = loadWord(key + 4 * i);
    for (int i = nk; i < total; ++i) {
        uint32_t t = w[i - 1];
        if (i % nk == 0)
            t = scheduleCore(t, i / nk - 1);
        else if (nk > 6 && i % nk == 4)
            t = subWord(t);
        w[i] = w[i - nk] ^ t;
    }
}

TALVENOR_AESNI_TARGET void inverseKeys(const uint32_t* enc, int rounds, uint32_t* dec)
{
    for (int r = 0; r <= rounds; ++r) {
        const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(enc + 4 * (rounds - r)));
        // The first and last keys are only added, never mixed.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dec + 4 * r),
                         r == 0 || r == rounds ? k : _mm_aesimc_si128(k));
    }
}

void encrypt(const uint32_t* keys, int rounds, const uint8_t* in, uint8_t* out, size_t blocks)
{
    switch (rounds) {
    case 10:
        return cryptBlocks<10, true>(keys, in, out, blocks);
    case 12:
        return cryptBlocks<12, true>(keys, in, out, blocks);
    default:
        return cryptBlocks<14, true>(keys, in, out, blocks);
    }
}

void decrypt(const uint32_t* keys, int rounds, const uint8_t* in, uint8_t* out, size_t blocks)
{
    switch (rounds) {
    case 10:
        return cryptBlocks<10, false>(keys, in, out, blocks);
    case 12:
        return cryptBlocks<12, false>(keys, in, out, blocks);
    default:
        return cryptBlocks<14, false>(keys, in, out, blocks);
    }
}

#else // no AES instructions in this build: cRijndael never calls the engine

bool compiledIn()
{
    return false;
}

bool processorHasAes()
{
    return false;
}

void expandKey(const uint8_t*, int, uint32_t*)
{
    std::abort();
}

void inverseKeys(const uint32_t*, int, uint32_t*)
{
    std::abort();
}

void encrypt(const uint32_t*, int, const uint8_t*, uint8_t*, size_t)
{
    std::abort();
}

void decrypt(const uint32_t*, int, const uint8_t*, uint8_t*, size_t)
{
    std::abort();
}

#endif

} // namespace talvenor::aesni
