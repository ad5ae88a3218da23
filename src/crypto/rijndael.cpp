// AES with 32-bit lookup tables, the portable engine: the tables are derived from GF(2^8)
// arithmetic at first use, the rounds combine four table words per output column, and runs
// of independent blocks are interleaved so that table loads of several blocks overlap.
// Where the processor has AES instructions the hardware engine runs instead (chosen once,
// by CPUID); both give the same bytes and the same round keys.
#include "crypto/rijndael.h"

#include "crypto/rijndael_aesni.h"
#include "crypto/wipe.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

namespace talvenor {

namespace {

// Field arithmetic of GF(2^8) modulo x^8 + x^4 + x^3 + x + 1 (0x11B).
uint8_t xtime(uint8_t a)
{
    return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
}

uint8_t rotl8(uint8_t x, int n)
{
    return static_cast<uint8_t>((x << n) | (x >> (8 - n)));
}

uint32_t rotl32(uint32_t x, int n)
{
    return n == 0 ? x : (x << n) | (x >> (32 - n));
}

struct Field
{
    uint8_t exp[256];
    uint8_t log[256];

    Field()
    {
        // 3 generates the multiplicative group: walk its powers once to get both logs
        // and antilogs.
        uint8_t p = 1;
        for (int i = 0; i < 255; ++i) {
            exp[i] = p;
            log[p] = static_cast<uint8_t>(i);
            p = static_cast<uint8_t>(p ^ xtime(p));
        }
        exp[255] = exp[0];
        log[0] = 0; // never used: zero has no logarithm
    }

    uint8_t mul(uint8_t a, uint8_t b) const
    {
        if (a == 0 || b == 0)
            return 0;
        return exp[(log[a] + log[b]) % 255];
    }

    uint8_t inverse(uint8_t a) const { return a == 0 ? 0 : exp[(255 - log[a]) % 255]; }
};

cRijndael::Tables buildTables()
{
    const Field f;
    cRijndael::Tables t{};
    for (int x = 0; x < 256; ++x) {
        const uint8_t b = f.inverse(static_cast<uint8_t>(x));
        const uint8_t s =
            static_cast<uint8_t>(b ^ rotl8(b, 1) ^ rotl8(b, 2) ^ rotl8(b, 3) ^ rotl8(b, 4) ^ 0x63);
        t.sbox[x] = s * 0x01010101u;
    }
    for (int x = 0; x < 256; ++x)
        t.invSbox[t.sbox[x] & 0xFF] = static_cast<uint32_t>(x) * 0x01010101u;

    for (int x = 0; x < 256; ++x) {
        const uint8_t s = static_cast<uint8_t>(t.sbox[x]);
        const uint8_t is = static_cast<uint8_t>(t.invSbox[x]);
        // A byte in row 0 of a column contributes MixColumns' first matrix column
        // (2, 1, 1, 3); rows 1 to 3 give the same word rotated by one lane each.
        const uint32_t e = uint32_t(f.mul(s, 2)) | uint32_t(s) << 8 | uint32_t(s) << 16 |
                           uint32_t(f.mul(s, 3)) << 24;
        const uint32_t d = uint32_t(f.mul(is, 14)) | uint32_t(f.mul(is, 9)) << 8 |
                           uint32_t(f.mul(is, 13)) << 16 | uint32_t(f.mul(is, 11)) << 24;
        for (int lane = 0; lane < 4; ++lane) {
            t.te[lane][x] = rotl32(e, 8 * lane);
            t.td[lane][x] = rotl32(d, 8 * lane);
        }
    }
    uint8_t rc = 1;
    for (auto& r : t.rcon) {
        r = rc;
        rc = xtime(rc);
    }
    return t;
}

// The round loops must be unrolled completely: only then do the per-block state arrays
// live in registers. Asked for explicitly so that it does not depend on the optimisation
// level the program is built with.
#if defined(__clang__)
#define TALVENOR_UNROLL _Pragma("unroll")
#elif defined(__GNUC__)
#define TALVENOR_UNROLL _Pragma("GCC unroll 16")
#else
#define TALVENOR_UNROLL
#endif

// Plain shifts rather than a compiler builtin, which not every compiler has (a discarded
// if-constexpr branch outside a template is still compiled). Compilers turn this into
// their byte-swap instruction; little-endian processors never call it.
[[maybe_unused]] constexpr uint32_t byteSwap32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}
static_assert(byteSwap32(0x11223344u) == 0x44332211u);

inline uint32_t load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big)
        v = byteSwap32(v);
    return v;
}

inline void store32(uint8_t* p, uint32_t v)
{
    if constexpr (std::endian::native == std::endian::big)
        v = byteSwap32(v);
    std::memcpy(p, &v, 4);
}

inline uint32_t b0(uint32_t w)
{
    return w & 0xFF;
}
inline uint32_t b1(uint32_t w)
{
    return (w >> 8) & 0xFF;
}
inline uint32_t b2(uint32_t w)
{
    return (w >> 16) & 0xFF;
}
inline uint32_t b3(uint32_t w)
{
    return w >> 24;
}

// Runs N independent blocks together: their rounds share nothing, so the loads of one
// block hide the latency of another's. Decryption is the same walk over the inverse
// tables with the inverse ShiftRows order (column j takes its bytes from j, j+3, j+2, j+1).
template <int Nr, int N, bool Encrypt>
inline void cryptN(const cRijndael::Tables& T, const uint32_t* rk, const uint8_t* in, uint8_t* out)
{
    constexpr int o1 = Encrypt ? 1 : 3; // the column byte 1 comes from, relative to j
    constexpr int o3 = Encrypt ? 3 : 1; // the column byte 3 comes from
    const uint32_t(&t)[4][256] = Encrypt ? T.te : T.td;
    const uint32_t* const sbox = Encrypt ? T.sbox : T.invSbox;
    uint32_t s[N][4];
    TALVENOR_UNROLL
    for (int b = 0; b < N; ++b) {
        TALVENOR_UNROLL
        for (int j = 0; j < 4; ++j)
            s[b][j] = load32(in + 16 * b + 4 * j) ^ rk[j];
    }
    TALVENOR_UNROLL
    for (int r = 1; r < Nr; ++r) {
        const uint32_t* k = rk + 4 * r;
        uint32_t u[N][4];
        TALVENOR_UNROLL
        for (int b = 0; b < N; ++b) {
            TALVENOR_UNROLL
            for (int j = 0; j < 4; ++j)
                u[b][j] = t[0][b0(s[b][j])] ^ t[1][b1(s[b][(j + o1) & 3])] ^
                          t[2][b2(s[b][(j + 2) & 3])] ^ t[3][b3(s[b][(j + o3) & 3])] ^ k[j];
        }
        TALVENOR_UNROLL
        for (int b = 0; b < N; ++b) {
            TALVENOR_UNROLL
            for (int j = 0; j < 4; ++j)
                s[b][j] = u[b][j];
        }
    }
    const uint32_t* k = rk + 4 * Nr;
    TALVENOR_UNROLL
    for (int b = 0; b < N; ++b) {
        TALVENOR_UNROLL
        for (int j = 0; j < 4; ++j)
            store32(out + 16 * b + 4 * j, ((sbox[b0(s[b][j])] & 0x000000FFu) |
                                           (sbox[b1(s[b][(j + o1) & 3])] & 0x0000FF00u) |
                                           (sbox[b2(s[b][(j + 2) & 3])] & 0x00FF0000u) |
                                           (sbox[b3(s[b][(j + o3) & 3])] & 0xFF000000u)) ^
                                              k[j]);
    }
}

// Two blocks per step: measured fastest for the portable rounds, which are bound by the
// number of instructions rather than by load latency once two blocks overlap.
constexpr int kInterleave = 2;

template <int Nr, bool Encrypt>
void cryptPortable(const cRijndael::Tables& T, const uint32_t* rk, const uint8_t* in, uint8_t* out,
                   size_t blocks)
{
    for (; blocks >= kInterleave;
         blocks -= kInterleave, in += 16 * kInterleave, out += 16 * kInterleave)
        cryptN<Nr, kInterleave, Encrypt>(T, rk, in, out);
    for (; blocks > 0; --blocks, in += 16, out += 16)
        cryptN<Nr, 1, Encrypt>(T, rk, in, out);
}

// The table rounds for 10, 12 and 14 rounds: entries [0], [1], [2].
using RunFn = void (*)(const cRijndael::Tables&, const uint32_t*, const uint8_t*, uint8_t*, size_t);
struct EngineRuns
{
    RunFn encrypt[3];
    RunFn decrypt[3];
};

const EngineRuns kPortableRuns{
    {cryptPortable<10, true>, cryptPortable<12, true>, cryptPortable<14, true>},
    {cryptPortable<10, false>, cryptPortable<12, false>, cryptPortable<14, false>}};

// The value of the environment variable that forces the portable engine.
constexpr std::string_view kForcePortable = "portable";

// The value of an environment variable, empty when it is not set. MSVC deprecates getenv.
std::string environmentValue(const char* name)
{
#if defined(_MSC_VER)
    char* value = nullptr;
    size_t size = 0;
    if (_dupenv_s(&value, &size, name) != 0 || value == nullptr)
        return {};
    std::string copy(value);
    std::free(value);
    return copy;
#else
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
#endif
}

void checkBlock(size_t size, size_t offset, const char* what)
{
    if (offset > size || size - offset < 16)
        throw std::out_of_range(what);
}

// Bytes of the files handled per read and write; a multiple of 16.
constexpr size_t kFileChunk = 4000000;

struct FileCloser
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File openInput(const std::string& name)
{
    return File(std::fopen(name.c_str(), "rb"));
}

// Opens the output for writing from its start without truncating it first, so that an
// output that names the input file is rewritten chunk by chunk behind the read position
// instead of being emptied before it is read. The caller cuts it to length at the end.
File openOutput(const std::string& name)
{
    File f(std::fopen(name.c_str(), "r+b"));
    if (!f)
        f.reset(std::fopen(name.c_str(), "wb"));
    return f;
}

// Reads up to n bytes; a failing read is skipped (what was read stays, the rest as it was).
size_t readSome(std::FILE* f, uint8_t* buf, size_t n)
{
    return std::fread(buf, 1, n, f);
}

// Writes n bytes; a failing write is skipped and the next chunk still goes out.
void writeAll(std::FILE* f, const uint8_t* buf, size_t n)
{
    if (n > 0 && std::fwrite(buf, 1, n, f) != n)
        std::clearerr(f);
}

void cutTo(const std::string& name, uintmax_t length)
{
    std::error_code ec;
    std::filesystem::resize_file(name, length, ec); // a failure is skipped like any I/O error
}

} // namespace

const cRijndael::Tables& cRijndael::tables()
{
    static const Tables t = buildTables();
    return t;
}

std::vector<cRijndael::Engine> cRijndael::availableEngines()
{
    std::vector<Engine> engines{Engine::Portable};
    if (aesni::processorHasAes())
        engines.push_back(Engine::AesNi);
    return engines;
}

cRijndael::Engine cRijndael::defaultEngine()
{
    // Decided once: every instance of a run uses the same engine, and nothing is timed.
    static const Engine chosen = [] {
        if (environmentValue(kEngineVariable) == kForcePortable)
            return Engine::Portable;
        return aesni::processorHasAes() ? Engine::AesNi : Engine::Portable;
    }();
    return chosen;
}

const char* cRijndael::engineName(Engine engine)
{
    return engine == Engine::AesNi ? "aes-ni" : "portable";
}

bool cRijndael::setEngine(Engine engine)
{
    const auto engines = availableEngines();
    if (std::find(engines.begin(), engines.end(), engine) == engines.end())
        return false;
    m_engine = engine;
    return true;
}

cRijndael::cRijndael() : m_tables(&tables()), m_engine(defaultEngine()) {}

cRijndael::~cRijndael()
{
    clearKey();
}

void cRijndael::clearKey()
{
    wipeBytes(m_encKeys.data(), sizeof(m_encKeys));
    wipeBytes(m_decKeys.data(), sizeof(m_decKeys));
    m_rounds = 0;
}

void cRijndael::requireKey() const
{
    if (m_rounds == 0)
        throw std::logic_error("cRijndael: no key has been set");
}

int32_t cRijndael::SetCipherKey(const ByteArray& key, int32_t KeyBits)
{
    if (KeyBits != 128 && KeyBits != 192 && KeyBits != 256)
        throw CipherError(1, "cRijndael.SetCipherKey - Illegal KeyBits Value");
    if (key.size() < static_cast<size_t>(KeyBits / 8))
        throw std::out_of_range("cRijndael.SetCipherKey - key array too short");
    return SetCipherKey(key.data(), KeyBits);
}

int32_t cRijndael::SetCipherKey(const uint8_t* key, int32_t KeyBits)
{
    if (KeyBits != 128 && KeyBits != 192 && KeyBits != 256)
        throw CipherError(1, "cRijndael.SetCipherKey - Illegal KeyBits Value");
    const int nk = KeyBits / 32;
    const int nr = nk + 6;
    std::array<uint32_t, 60> w{};
    if (m_engine == Engine::AesNi) {
        // The processor's key-expansion help looks nothing up by key bytes.
        aesni::expandKey(key, KeyBits, w.data());
    } else {
        expandKeyWithTables(key, nk, w);
    }
    m_encKeys = w;
    wipeBytes(w.data(), sizeof(w)); // the stack keeps no copy of the schedule
    m_rounds = nr;
    buildDecryptionKeys();
    return 0;
}

void cRijndael::expandKeyWithTables(const uint8_t* key, int nk, std::array<uint32_t, 60>& w) const
{
    const Tables& T = *m_tables;
    const int total = 4 * (nk + 7);
    for (int i = 0; i < nk; ++i)
        w[i] = load32(key + 4 * i);
    for (int i = nk; i < total; ++i) {
        uint32_t t = w[i - 1];
        if (i % nk == 0) {
            // RotWord moves byte 1 to byte 0: a right rotation of the little-endian word.
            t = (t >> 8) | (t << 24);
            t = (T.sbox[b0(t)] & 0xFFu) | (T.sbox[b1(t)] & 0xFF00u) | (T.sbox[b2(t)] & 0xFF0000u) |
                (T.sbox[b3(t)] & 0xFF000000u);
            t ^= T.rcon[i / nk - 1];
        } else if (nk > 6 && i % nk == 4) {
            t = (T.sbox[b0(t)] & 0xFFu) | (T.sbox[b1(t)] & 0xFF00u) | (T.sbox[b2(t)] & 0xFF0000u) |
                (T.sbox[b3(t)] & 0xFF000000u);
        }
        w[i] = w[i - nk] ^ t;
    }
}

int32_t cRijndael::SetCipherKeyString(const std::string& ansiPassPhrase, int32_t KeyBits)
{
    uint8_t key[32] = {};
    std::memcpy(key, ansiPassPhrase.data(), std::min<size_t>(ansiPassPhrase.size(), 32));
    struct WipeOnExit
    {
        uint8_t* bytes;
        ~WipeOnExit() { wipeBytes(bytes, 32); }
    } wipeKey{key}; // also when SetCipherKey throws
    return SetCipherKey(key, KeyBits);
}

void cRijndael::buildDecryptionKeys()
{
    const Tables& T = *m_tables;
    const int nr = m_rounds;
    std::array<uint32_t, 60> d{};
    if (m_engine == Engine::AesNi) {
        aesni::inverseKeys(m_encKeys.data(), nr, d.data());
        m_decKeys = d;
        wipeBytes(d.data(), sizeof(d));
        return;
    }
    for (int r = 0; r <= nr; ++r) {
        for (int j = 0; j < 4; ++j) {
            const uint32_t w = m_encKeys[4 * (nr - r) + j];
            if (r == 0 || r == nr) {
                d[4 * r + j] = w;
            } else {
                // InvMixColumns of a word: the inverse tables undo the S-box they start
                // with, so feed them the S-box of each byte.
                d[4 * r + j] = T.td[0][T.sbox[b0(w)] & 0xFF] ^ T.td[1][T.sbox[b1(w)] & 0xFF] ^
                               T.td[2][T.sbox[b2(w)] & 0xFF] ^ T.td[3][T.sbox[b3(w)] & 0xFF];
            }
        }
    }
    m_decKeys = d;
    wipeBytes(d.data(), sizeof(d));
}

void cRijndael::encryptBlocks(const uint8_t* in, uint8_t* out, size_t n) const
{
    requireKey();
    if (m_engine == Engine::AesNi)
        aesni::encrypt(m_encKeys.data(), m_rounds, in, out, n / 16);
    else
        kPortableRuns.encrypt[(m_rounds - 10) / 2](*m_tables, m_encKeys.data(), in, out, n / 16);
}

void cRijndael::decryptBlocks(const uint8_t* in, uint8_t* out, size_t n) const
{
    requireKey();
    if (m_engine == Engine::AesNi)
        aesni::decrypt(m_decKeys.data(), m_rounds, in, out, n / 16);
    else
        kPortableRuns.decrypt[(m_rounds - 10) / 2](*m_tables, m_decKeys.data(), in, out, n / 16);
}

int32_t cRijndael::BlockEncrypt(const ByteArray& plaintext, ByteArray& ciphertext, size_t p,
                                size_t q)
{
    checkBlock(plaintext.size(), p, "cRijndael.BlockEncrypt - plaintext offset outside the array");
    checkBlock(ciphertext.size(), q,
               "cRijndael.BlockEncrypt - ciphertext offset outside the array");
    uint8_t block[16];
    encryptBlocks(plaintext.data() + p, block, 16);
    std::memcpy(ciphertext.data() + q, block, 16);
    return 0;
}

int32_t cRijndael::BlockEncrypt(ByteArray& inPlace, size_t p)
{
    return BlockEncrypt(inPlace, inPlace, p, p);
}

int32_t cRijndael::BlockDecrypt(ByteArray& plaintext, const ByteArray& ciphertext, size_t p,
                                size_t q)
{
    checkBlock(plaintext.size(), p, "cRijndael.BlockDecrypt - plaintext offset outside the array");
    checkBlock(ciphertext.size(), q,
               "cRijndael.BlockDecrypt - ciphertext offset outside the array");
    uint8_t block[16];
    decryptBlocks(ciphertext.data() + q, block, 16);
    std::memcpy(plaintext.data() + p, block, 16);
    return 0;
}

int32_t cRijndael::BlockDecrypt(ByteArray& inPlace, size_t p)
{
    return BlockDecrypt(inPlace, inPlace, p, p);
}

int32_t cRijndael::ArrayEncrypt(const ByteArray& plaintext, ByteArray& ciphertext,
                                int32_t MarkLength)
{
    requireKey();
    const size_t n = plaintext.size();
    const size_t full = n & ~size_t(15);
    const size_t rest = n - full;
    const size_t outLength = MarkLength != 0 ? full + 16 : (rest ? full + 16 : full);

    // The final block: the remaining bytes, zero fill and, when marked, the count of
    // remaining bytes last. Built aside first because plaintext and ciphertext may be the
    // same array.
    uint8_t last[16] = {};
    if (rest > 0) // an empty vector may have no storage at all
        std::memcpy(last, plaintext.data() + full, rest);
    if (MarkLength != 0)
        last[15] = static_cast<uint8_t>(rest);

    ciphertext.resize(outLength);
    encryptBlocks(plaintext.data(), ciphertext.data(), full);
    if (outLength > full)
        encryptBlocks(last, ciphertext.data() + full, 16);
    return 0;
}

int32_t cRijndael::ArrayDecrypt(ByteArray& plaintext, const ByteArray& ciphertext,
                                int32_t MarkLength)
{
    requireKey();
    const size_t m = ciphertext.size();
    if (m % 16 != 0)
        return -1;
    plaintext.resize(m);
    decryptBlocks(ciphertext.data(), plaintext.data(), m);
    if (MarkLength == 0 || m == 0)
        return 0;
    const uint8_t t = plaintext[m - 1];
    if (t >= 16)
        return 1;
    const size_t length = m - 16 + t;
    if (length > 0)
        plaintext.resize(length);
    return 0;
}

int32_t cRijndael::FileEncrypt(const std::string& PlaintextFileName,
                               const std::string& CiphertextFileName)
{
    requireKey();
    File in = openInput(PlaintextFileName);
    if (!in)
        return 2;
    std::error_code ec;
    const uintmax_t inLength = std::filesystem::file_size(PlaintextFileName, ec);
    if (ec)
        return 2;
    File out = openOutput(CiphertextFileName);
    if (!out)
        return 2;
    std::setvbuf(in.get(), nullptr, _IONBF, 0);
    std::setvbuf(out.get(), nullptr, _IONBF, 0);

    const uintmax_t outLength = (inLength / 16 + 1) * 16;
    ByteArray buf(static_cast<size_t>(std::min<uintmax_t>(outLength, kFileChunk)));
    uintmax_t done = 0;
    while (outLength - done > kFileChunk) {
        readSome(in.get(), buf.data(), kFileChunk);
        encryptBlocks(buf.data(), buf.data(), kFileChunk);
        writeAll(out.get(), buf.data(), kFileChunk);
        done += kFileChunk;
    }
    const size_t tail = static_cast<size_t>(outLength - done);
    std::fill(buf.begin(), buf.begin() + tail, uint8_t(0));
    readSome(in.get(), buf.data(), static_cast<size_t>(inLength - done));
    buf[tail - 1] = static_cast<uint8_t>(inLength % 16);
    encryptBlocks(buf.data(), buf.data(), tail);
    writeAll(out.get(), buf.data(), tail);
    out.reset();
    cutTo(CiphertextFileName, outLength);
    return 0;
}

int32_t cRijndael::FileDecrypt(const std::string& PlaintextFileName,
                               const std::string& CiphertextFileName)
{
    requireKey();
    File in = openInput(CiphertextFileName);
    if (!in)
        return 2;
    std::error_code ec;
    const uintmax_t inLength = std::filesystem::file_size(CiphertextFileName, ec);
    if (ec)
        return 2;
    if (inLength == 0 || inLength % 16 != 0)
        return 1;
    File out = openOutput(PlaintextFileName);
    if (!out)
        return 2;
    std::setvbuf(in.get(), nullptr, _IONBF, 0);
    std::setvbuf(out.get(), nullptr, _IONBF, 0);

    ByteArray buf(static_cast<size_t>(std::min<uintmax_t>(inLength, kFileChunk)));
    uintmax_t done = 0;
    while (inLength - done > kFileChunk) {
        readSome(in.get(), buf.data(), kFileChunk);
        decryptBlocks(buf.data(), buf.data(), kFileChunk);
        writeAll(out.get(), buf.data(), kFileChunk);
        done += kFileChunk;
    }
    const size_t tail = static_cast<size_t>(inLength - done);
    readSome(in.get(), buf.data(), tail);
    decryptBlocks(buf.data(), buf.data(), tail);
    const uint8_t t = buf[tail - 1];
    size_t keep = tail;
    if (t < 16)
        keep = tail + t >= 16 ? tail - 16 + t : 0;
    writeAll(out.get(), buf.data(), keep);
    out.reset();
    cutTo(PlaintextFileName, done + keep);
    return 0;
}

} // namespace talvenor
