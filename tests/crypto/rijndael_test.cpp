// Tests of the block cipher: FIPS-197 known answers and every operation cross-checked
// against OpenSSL's AES-ECB on each engine, the choice of engine, the length-mark rules of
// the array operations, and the file operations across a chunk boundary.
#include "crypto/rijndael.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string_view>

namespace talvenor {

// Names the engine in test output.
void PrintTo(cRijndael::Engine engine, std::ostream* os)
{
    *os << cRijndael::engineName(engine);
}

namespace {

ByteArray fromHex(std::string_view hex)
{
    ByteArray out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

ByteArray sequence(size_t n)
{
    ByteArray out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(i);
    return out;
}

// OpenSSL's AES-ECB without padding over data (a multiple of 16 bytes).
ByteArray opensslEcb(bool encrypt, const ByteArray& key, const ByteArray& data)
{
    const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_ecb()
                               : key.size() == 24 ? EVP_aes_192_ecb()
                                                  : EVP_aes_256_ecb();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EXPECT_EQ(EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), nullptr, encrypt ? 1 : 0), 1);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    ByteArray out(data.size() + 16);
    int n = 0, m = 0;
    EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size())), 1);
    EXPECT_EQ(EVP_CipherFinal_ex(ctx, out.data() + n, &m), 1);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n + m));
    return out;
}

ByteArray randomBytes(std::mt19937& rng, size_t n)
{
    ByteArray out(n);
    for (auto& b : out)
        b = static_cast<uint8_t>(rng());
    return out;
}

// A word written big-endian (byte 0 first), as FIPS-197 prints them, in our little-endian
// order.
constexpr uint32_t fromBigEndian(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Every test of this fixture runs once per engine, forced through setEngine; an engine
// this processor lacks is skipped.
class RijndaelEngines : public testing::TestWithParam<cRijndael::Engine>
{
protected:
    // A cipher running the engine under test (its key to be set afterwards).
    cRijndael cipher()
    {
        cRijndael aes;
        if (!aes.setEngine(GetParam()))
            ADD_FAILURE() << "engine not available";
        EXPECT_EQ(aes.engine(), GetParam());
        return aes;
    }
    void SetUp() override
    {
        const auto engines = cRijndael::availableEngines();
        if (std::find(engines.begin(), engines.end(), GetParam()) == engines.end())
            GTEST_SKIP() << "this processor cannot run the engine";
    }
};

// FIPS-197 appendix C: the example vectors for the three key sizes.
TEST_P(RijndaelEngines, Fips197ExampleVectors)
{
    const struct
    {
        int bits;
        const char* cipher;
    } cases[] = {
        {128, "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {192, "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {256, "8ea2b7ca516745bfeafc49904b496089"},
    };
    const ByteArray plain = fromHex("00112233445566778899aabbccddeeff");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        cRijndael aes = cipher();
        EXPECT_EQ(aes.SetCipherKey(sequence(c.bits / 8), c.bits), 0);
        EXPECT_EQ(aes.rounds(), c.bits / 32 + 6);
        ByteArray out(16);
        EXPECT_EQ(aes.BlockEncrypt(plain, out, 0, 0), 0);
        EXPECT_EQ(out, fromHex(c.cipher));
        ByteArray back(16);
        EXPECT_EQ(aes.BlockDecrypt(back, out, 0, 0), 0);
        EXPECT_EQ(back, plain);
    }
}

// FIPS-197 appendix A: selected words of the expanded keys, written there big-endian
// (byte 0 first); we keep byte 0 in the low bits.
TEST_P(RijndaelEngines, Fips197KeyExpansion)
{
    const struct
    {
        int bits;
        const char* key;
        std::vector<std::pair<int, uint32_t>> words;
    } cases[] = {
        {128,
         "2b7e151628aed2a6abf7158809cf4f3c",
         {{0, 0x2b7e1516},
          {4, 0xa0fafe17},
          {5, 0x88542cb1},
          {6, 0x23a33939},
          {7, 0x2a6c7605},
          {40, 0xd014f9a8},
          {41, 0xc9ee2589},
          {42, 0xe13f0cc8},
          {43, 0xb6630ca6}}},
        {192,
         "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
         {{6, 0xfe0c91f7},
          {7, 0x2402f5a5},
          {48, 0xe98ba06f},
          {49, 0x448c773c},
          {50, 0x8ecc7204},
          {51, 0x01002202}}},
        {256,
         "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         {{8, 0x9ba35411},
          {9, 0x8e6925af},
          {10, 0xa51a8b5f},
          {11, 0x2067fcde},
          {56, 0xfe4890d1},
          {57, 0xe6188d0b},
          {58, 0x046df344},
          {59, 0x706c631e}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        cRijndael aes = cipher();
        aes.SetCipherKey(fromHex(c.key), c.bits);
        for (const auto& [index, bigEndian] : c.words)
            EXPECT_EQ(aes.encryptionRoundKeys()[index], fromBigEndian(bigEndian)) << index;
        // The decryption schedule starts with the last encryption round key.
        EXPECT_EQ(aes.decryptionRoundKeys()[0], aes.encryptionRoundKeys()[4 * aes.rounds()]);
    }
}

// Every operation against OpenSSL for random keys of all sizes and random buffers, and
// the round keys against the table engine's.
TEST_P(RijndaelEngines, MatchesOpenSslEcb)
{
    std::mt19937 rng(20240611);
    cRijndael aes = cipher();
    cRijndael tables;
    ASSERT_TRUE(tables.setEngine(cRijndael::Engine::Portable));
    for (int round = 0; round < 3000; ++round) {
        const int bits = 128 + 64 * (round % 3);
        const ByteArray key = randomBytes(rng, bits / 8);
        SCOPED_TRACE(testing::Message() << "round " << round << " bits " << bits);
        aes.SetCipherKey(key, bits);
        tables.SetCipherKey(key, bits);
        ASSERT_EQ(aes.encryptionRoundKeys(), tables.encryptionRoundKeys());
        ASSERT_EQ(aes.decryptionRoundKeys(), tables.decryptionRoundKeys());

        // Long enough for several runs of eight blocks and every remainder after them.
        const size_t n = rng() % 400;
        const ByteArray plain = randomBytes(rng, n);
        for (int32_t mark : {0, 1}) {
            ByteArray padded = plain;
            padded.resize(mark ? (n / 16 + 1) * 16 : (n + 15) / 16 * 16, 0);
            if (mark)
                padded.back() = static_cast<uint8_t>(n % 16);
            ByteArray cipher;
            ASSERT_EQ(aes.ArrayEncrypt(plain, cipher, mark), 0);
            ASSERT_EQ(cipher, opensslEcb(true, key, padded));
            ByteArray back{1, 2, 3};
            ASSERT_EQ(aes.ArrayDecrypt(back, cipher, mark), 0);
            // An empty plaintext marks a length of 0, which keeps the whole block.
            ASSERT_EQ(back, mark && n > 0 ? plain : padded);
        }

        // The raw paths, in place and out of place, on whole blocks.
        const ByteArray blocks = randomBytes(rng, 16 * (rng() % 40));
        ByteArray out(blocks.size());
        aes.encryptBlocks(blocks.data(), out.data(), blocks.size());
        ASSERT_EQ(out, opensslEcb(true, key, blocks));
        aes.decryptBlocks(out.data(), out.data(), out.size());
        ASSERT_EQ(out, blocks);
        aes.decryptBlocks(blocks.data(), out.data(), blocks.size());
        ASSERT_EQ(out, opensslEcb(false, key, blocks));

        // Single blocks at arbitrary offsets.
        ByteArray src = randomBytes(rng, 40), dst = randomBytes(rng, 40);
        const size_t p = rng() % 25, q = rng() % 25;
        const ByteArray one(src.begin() + static_cast<long>(p),
                            src.begin() + static_cast<long>(p) + 16);
        aes.BlockEncrypt(src, dst, p, q);
        ASSERT_EQ(
            ByteArray(dst.begin() + static_cast<long>(q), dst.begin() + static_cast<long>(q) + 16),
            opensslEcb(true, key, one));
        aes.BlockDecrypt(src, dst, p, q);
        ASSERT_EQ(
            ByteArray(src.begin() + static_cast<long>(p), src.begin() + static_cast<long>(p) + 16),
            one);
    }
}

// The same array as input and output, in every operation that allows it.
TEST_P(RijndaelEngines, InPlace)
{
    const ByteArray key = sequence(32);
    cRijndael aes = cipher();
    aes.SetCipherKey(key, 256);
    const ByteArray plain = sequence(37 + 16 * 9); // a run of eight blocks and a remainder

    ByteArray buf = plain;
    aes.ArrayEncrypt(buf, buf, 1);
    ByteArray expected;
    aes.ArrayEncrypt(plain, expected, 1);
    EXPECT_EQ(buf, expected);
    EXPECT_EQ(aes.ArrayDecrypt(buf, buf, 1), 0);
    EXPECT_EQ(buf, plain);

    buf = plain;
    aes.BlockEncrypt(buf, 5);
    EXPECT_EQ(ByteArray(buf.begin() + 5, buf.begin() + 21),
              opensslEcb(true, key, ByteArray(plain.begin() + 5, plain.begin() + 21)));
    aes.BlockDecrypt(buf, 5);
    EXPECT_EQ(buf, plain);
}

INSTANTIATE_TEST_SUITE_P(All, RijndaelEngines,
                         testing::Values(cRijndael::Engine::Portable, cRijndael::Engine::AesNi),
                         [](const auto& testCase) {
                             return testCase.param == cRijndael::Engine::Portable ? "Portable"
                                                                                  : "AesNi";
                         });

// The processor picks the engine, unless the environment forces the portable one; CTest
// runs this suite once more with TALVENOR_AES=portable.
TEST(RijndaelEngine, ChosenByTheProcessorUnlessForced)
{
    const char* forced = std::getenv(cRijndael::kEngineVariable);
    const bool forcePortable = forced != nullptr && std::string_view(forced) == "portable";
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
    const bool hasAes = __builtin_cpu_supports("aes");
#else
    const bool hasAes = false; // the engine is built for x86-64 only
#endif
    const auto engines = cRijndael::availableEngines();
    EXPECT_EQ(engines.front(), cRijndael::Engine::Portable);
    EXPECT_EQ(engines.size(), hasAes ? 2u : 1u);

    const cRijndael::Engine expected =
        hasAes && !forcePortable ? cRijndael::Engine::AesNi : cRijndael::Engine::Portable;
    cRijndael aes;
    EXPECT_EQ(cRijndael::defaultEngine(), expected);
    EXPECT_EQ(aes.engine(), expected);
    EXPECT_STREQ(aes.engineName(), expected == cRijndael::Engine::AesNi ? "aes-ni" : "portable");

    // Switching an instance with a key keeps the key in force.
    aes.SetCipherKey(sequence(32), 256);
    ByteArray before(16), after(16);
    aes.BlockEncrypt(sequence(16), before, 0, 0);
    for (const cRijndael::Engine engine : engines) {
        ASSERT_TRUE(aes.setEngine(engine));
        EXPECT_EQ(aes.engine(), engine);
        aes.BlockEncrypt(sequence(16), after, 0, 0);
        EXPECT_EQ(after, before) << cRijndael::engineName(engine);
    }
    if (!hasAes) {
        EXPECT_FALSE(aes.setEngine(cRijndael::Engine::AesNi));
        EXPECT_EQ(aes.engine(), cRijndael::Engine::Portable);
    }
}

// The length mark of the array operations.
TEST(Rijndael, MarkLength)
{
    cRijndael aes;
    aes.SetCipherKey(sequence(32), 256);
    const struct
    {
        size_t plainBytes;
        int32_t mark;
        size_t cipherBytes;
    } cases[] = {
        {16, 0, 16}, {16, 1, 32}, {20, 0, 32}, {20, 1, 32}, {1, 1, 16},
        {15, 1, 16}, {0, 1, 16},  {0, 0, 0}, // an empty plaintext without mark gives an empty
                                             // cipher text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.plainBytes << " bytes, mark " << c.mark);
        const ByteArray plain(c.plainBytes, 0xAB);
        ByteArray cipher{9, 9};
        ASSERT_EQ(aes.ArrayEncrypt(plain, cipher, c.mark), 0);
        ASSERT_EQ(cipher.size(), c.cipherBytes);
        ByteArray raw;
        ASSERT_EQ(aes.ArrayDecrypt(raw, cipher, 0), 0);
        ASSERT_EQ(raw.size(), c.cipherBytes);
        if (c.mark && c.cipherBytes > 0) {
            EXPECT_EQ(raw.back(), c.plainBytes % 16);
        }
        for (size_t i = c.plainBytes; i + (c.mark ? 1 : 0) < raw.size(); ++i)
            EXPECT_EQ(raw[i], 0) << "fill byte " << i;
        if (c.mark && c.plainBytes > 0) {
            ByteArray back;
            EXPECT_EQ(aes.ArrayDecrypt(back, cipher, 1), 0);
            EXPECT_EQ(back, plain);
        }
    }
}

TEST(Rijndael, ArrayDecryptStatuses)
{
    cRijndael aes;
    aes.SetCipherKey(sequence(32), 256);
    auto cipherOf = [&](const ByteArray& plain) {
        ByteArray c;
        aes.ArrayEncrypt(plain, c, 0);
        return c;
    };
    ByteArray withMark16(32, 7);
    withMark16.back() = 16;
    ByteArray withMark255(16, 7);
    withMark255.back() = 255;
    ByteArray zeroLength(16, 7);
    zeroLength.back() = 0;

    const struct
    {
        const char* name;
        ByteArray cipher;
        int32_t status;
        ByteArray plain; // expected afterwards
    } cases[] = {
        {"17 bytes leave the plaintext untouched", ByteArray(17, 1), -1, {5, 6, 7}},
        {"15 bytes", ByteArray(15, 1), -1, {5, 6, 7}},
        {"mark 16 keeps every byte", cipherOf(withMark16), 1, withMark16},
        {"mark 255 keeps every byte", cipherOf(withMark255), 1, withMark255},
        {"a length of 0 keeps every byte", cipherOf(zeroLength), 0, zeroLength},
        {"empty cipher text", ByteArray{}, 0, ByteArray{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteArray plain{5, 6, 7};
        EXPECT_EQ(aes.ArrayDecrypt(plain, c.cipher, 1), c.status);
        EXPECT_EQ(plain, c.plain);
    }
}

TEST(Rijndael, IllegalKeyBitsKeepsTheKey)
{
    cRijndael aes;
    aes.SetCipherKey(sequence(32), 256);
    const ByteArray plain = sequence(16);
    ByteArray before(16);
    aes.BlockEncrypt(plain, before, 0, 0);
    for (int32_t bits : {160, 0, 64, 127, 255, 257, 512, -256}) {
        SCOPED_TRACE(bits);
        try {
            aes.SetCipherKey(ByteArray(64, 0xEE), bits);
            FAIL() << "no error";
        } catch (const CipherError& e) {
            EXPECT_EQ(e.number(), 1);
            EXPECT_STREQ(e.what(), "cRijndael.SetCipherKey - Illegal KeyBits Value");
        }
        EXPECT_THROW(aes.SetCipherKeyString("abc", bits), CipherError);
        ByteArray after(16);
        aes.BlockEncrypt(plain, after, 0, 0);
        EXPECT_EQ(after, before);
        EXPECT_EQ(aes.rounds(), 14);
    }
}

// The pass phrase is cut or zero-padded to 32 bytes; KeyBits / 8 of them take effect.
TEST(Rijndael, SetCipherKeyString)
{
    const std::string longPhrase = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    const struct
    {
        std::string phrase;
        int bits;
    } cases[] = {{"", 256},
                 {"short", 256},
                 {longPhrase, 256},
                 {longPhrase, 128},
                 {longPhrase.substr(0, 20), 192},
                 {std::string("a\0b", 3), 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phrase.size());
        ByteArray key(32, 0);
        std::copy_n(c.phrase.begin(), std::min<size_t>(c.phrase.size(), 32), key.begin());
        cRijndael fromString, fromBytes;
        EXPECT_EQ(fromString.SetCipherKeyString(c.phrase, c.bits), 0);
        fromBytes.SetCipherKey(key, c.bits);
        EXPECT_EQ(fromString.encryptionRoundKeys(), fromBytes.encryptionRoundKeys());
        EXPECT_EQ(fromString.rounds(), c.bits / 32 + 6);
    }
}

TEST(Rijndael, OutOfRangeAndMissingKey)
{
    cRijndael aes;
    ByteArray buf(32);
    EXPECT_THROW(aes.BlockEncrypt(buf, 0), std::logic_error);
    ByteArray out;
    EXPECT_THROW(aes.ArrayEncrypt(buf, out, 1), std::logic_error);
    EXPECT_THROW(aes.SetCipherKey(ByteArray(31), 256), std::out_of_range);
    aes.SetCipherKey(sequence(16), 128);
    for (size_t offset : {size_t(17), size_t(32), size_t(1000), ~size_t(0)}) {
        EXPECT_THROW(aes.BlockEncrypt(buf, offset), std::out_of_range);
        EXPECT_THROW(aes.BlockDecrypt(buf, offset), std::out_of_range);
        EXPECT_THROW(aes.BlockEncrypt(buf, buf, 0, offset), std::out_of_range);
        EXPECT_THROW(aes.BlockDecrypt(buf, buf, offset, 0), std::out_of_range);
    }
    EXPECT_NO_THROW(aes.BlockEncrypt(buf, 16));
}

// A cleared key leaves no round key behind, on either engine, and the cipher is keyless
// again until the next key: nothing encrypts under a schedule that is gone.
TEST(Rijndael, ClearKeyWipesTheSchedule)
{
    const std::array<uint32_t, 60> zero{};
    for (cRijndael::Engine engine : cRijndael::availableEngines()) {
        SCOPED_TRACE(cRijndael::engineName(engine));
        cRijndael aes;
        ASSERT_TRUE(aes.setEngine(engine));
        aes.SetCipherKey(sequence(32), 256);
        ASSERT_NE(aes.encryptionRoundKeys(), zero);
        aes.clearKey();
        EXPECT_EQ(aes.encryptionRoundKeys(), zero);
        EXPECT_EQ(aes.decryptionRoundKeys(), zero);
        EXPECT_EQ(aes.rounds(), 0);
        ByteArray buf(16);
        EXPECT_THROW(aes.BlockEncrypt(buf, 0), std::logic_error);
        EXPECT_THROW(aes.BlockDecrypt(buf, 0), std::logic_error);
        // A new key works as before.
        aes.SetCipherKey(sequence(16), 128);
        EXPECT_NO_THROW(aes.BlockEncrypt(buf, 0));
    }
}

class RijndaelFiles : public testing::Test
{
protected:
    void SetUp() override
    {
        m_dir =
            std::filesystem::temp_directory_path() /
            ("rijndael_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::create_directories(m_dir);
        m_aes.SetCipherKey(sequence(32), 256);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string path(const char* name) const { return (m_dir / name).string(); }
    static void write(const std::string& name, const ByteArray& data)
    {
        std::ofstream(name, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()),
                   static_cast<std::streamsize>(data.size()));
    }
    static ByteArray read(const std::string& name)
    {
        std::ifstream f(name, std::ios::binary);
        return ByteArray(std::istreambuf_iterator<char>(f), {});
    }

    std::filesystem::path m_dir;
    cRijndael m_aes;
};

// Lengths around the 4,000,000-byte chunk: the file result equals the array result, and a
// longer existing output is cut to the new length.
TEST_F(RijndaelFiles, RoundTripAcrossChunks)
{
    std::mt19937 rng(7);
    for (size_t length :
         {size_t(0), size_t(15), size_t(3999999), size_t(4000000), size_t(4000037)}) {
        SCOPED_TRACE(length);
        const ByteArray plain = randomBytes(rng, length);
        write(path("plain"), plain);
        write(path("cipher"), ByteArray(4000100, 0x55));
        write(path("back"), ByteArray(4000100, 0x66));
        ASSERT_EQ(m_aes.FileEncrypt(path("plain"), path("cipher")), 0);
        ByteArray expected;
        m_aes.ArrayEncrypt(plain, expected, 1);
        ASSERT_EQ(read(path("cipher")), expected);
        ASSERT_EQ(m_aes.FileDecrypt(path("back"), path("cipher")), 0);
        // A final block holding no plaintext byte writes nothing for it.
        ASSERT_EQ(read(path("back")), plain);
    }
}

// One name for both files: each chunk is rewritten after it has been read.
TEST_F(RijndaelFiles, SameFileInPlace)
{
    std::mt19937 rng(8);
    const ByteArray plain = randomBytes(rng, 4000021);
    write(path("data"), plain);
    ASSERT_EQ(m_aes.FileEncrypt(path("data"), path("data")), 0);
    ByteArray expected;
    m_aes.ArrayEncrypt(plain, expected, 1);
    ASSERT_EQ(read(path("data")), expected);
    ASSERT_EQ(m_aes.FileDecrypt(path("data"), path("data")), 0);
    ASSERT_EQ(read(path("data")), plain);
}

TEST_F(RijndaelFiles, RefusedInputLeavesOutputAlone)
{
    const ByteArray previous{1, 2, 3};
    const struct
    {
        const char* name;
        ByteArray cipher; // empty: no cipher file at all
        bool exists;
        int32_t status;
    } cases[] = {
        {"17 bytes", ByteArray(17, 4), true, 1},
        {"4,000,001 bytes", ByteArray(4000001, 4), true, 1},
        {"empty file", ByteArray{}, true, 1},
        {"missing file", ByteArray{}, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path("cipher"));
        if (c.exists)
            write(path("cipher"), c.cipher);
        write(path("plain"), previous);
        EXPECT_EQ(m_aes.FileDecrypt(path("plain"), path("cipher")), c.status);
        EXPECT_EQ(read(path("plain")), previous);
        std::filesystem::remove(path("fresh"));
        EXPECT_EQ(m_aes.FileDecrypt(path("fresh"), path("cipher")), c.status);
        EXPECT_FALSE(std::filesystem::exists(path("fresh")));
    }
    write(path("cipher"), previous);
    EXPECT_EQ(m_aes.FileEncrypt(path("missing"), path("cipher")), 2);
    EXPECT_EQ(read(path("cipher")), previous);
    EXPECT_EQ(m_aes.FileEncrypt(path("cipher"), (m_dir / "no such folder" / "x").string()), 2);
}

} // namespace
} // namespace talvenor
