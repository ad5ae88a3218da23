// The system's block cipher: AES (FIPS-197) with 128, 192 or 256-bit keys, on single
// 16-byte blocks, byte arrays and whole files, every block on its own (ECB order), on the
// processor's AES instructions where it has them and on lookup tables elsewhere.
// Byte-level code: no Qt here.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace talvenor {

// One of the cipher's defined failures: carries the error number (always 1) and the exact
// description, for example "cRijndael.SetCipherKey - Illegal KeyBits Value".
class CipherError : public std::runtime_error
{
public:
    CipherError(int32_t number, const std::string& description)
        : std::runtime_error(description), m_number(number)
    {
    }
    int32_t number() const { return m_number; }

private:
    int32_t m_number;
};

using ByteArray = std::vector<uint8_t>;

class cRijndael
{
public:
    // Builds the lookup tables from GF(2^8) arithmetic (once per process, shared) and takes
    // defaultEngine(). No key is set yet: every operation that needs one throws
    // std::logic_error until a key is set.
    cRijndael();
    // Wipes the round keys: a cipher that goes away leaves no key schedule behind.
    ~cRijndael();
    cRijndael(const cRijndael&) = default;
    cRijndael& operator=(const cRijndael&) = default;

    // Forgets the key: the round keys are wiped and every operation that needs a key
    // throws std::logic_error again until a new one is set.
    void clearKey();

    // Expands KeyBits / 8 bytes of key (from element 0) into the round keys. KeyBits is
    // 128, 192 or 256; any other value throws CipherError(1, "cRijndael.SetCipherKey -
    // Illegal KeyBits Value") and keeps the previous key. A key array shorter than KeyBits / 8
    // throws std::out_of_range (the caller's fault), also keeping the previous key. Returns 0.
    int32_t SetCipherKey(const ByteArray& key, int32_t KeyBits);
    int32_t SetCipherKey(const uint8_t* key, int32_t KeyBits);

    // The pass phrase's code-page-936 bytes (converted by the caller), cut or zero-padded to
    // 32 bytes, as the key; only the first KeyBits / 8 take effect. Errors as SetCipherKey.
    int32_t SetCipherKeyString(const std::string& ansiPassPhrase, int32_t KeyBits);

    // Encrypts plaintext[p..p+15] into ciphertext[q..q+15]; the two may be the same
    // array and p may equal q. A block reaching past either array throws std::out_of_range
    // and changes nothing. Returns 0.
    int32_t BlockEncrypt(const ByteArray& plaintext, ByteArray& ciphertext, size_t p, size_t q);
    int32_t BlockEncrypt(ByteArray& inPlace, size_t p);
    // Decrypts ciphertext[q..q+15] into plaintext[p..p+15]; in place allowed; offsets as
    // for BlockEncrypt. Returns 0.
    int32_t BlockDecrypt(ByteArray& plaintext, const ByteArray& ciphertext, size_t p, size_t q);
    int32_t BlockDecrypt(ByteArray& inPlace, size_t p);

    // ECB over a byte array. MarkLength != 0: output 16 * (n / 16 + 1) bytes with n % 16 in
    // the last byte before encryption; MarkLength == 0: n rounded up to 16, zero filled (an
    // empty plaintext then gives an empty cipher text). plaintext and ciphertext may be the
    // same array. Returns 0.
    int32_t ArrayEncrypt(const ByteArray& plaintext, ByteArray& ciphertext, int32_t MarkLength);
    // Returns -1 (plaintext untouched) when ciphertext.size() % 16 != 0, 1 when MarkLength
    // != 0 and the last decrypted byte t is >= 16 (all bytes kept), else 0; a mark t < 16
    // cuts the plaintext to size - 16 + t bytes unless that is 0, which keeps all bytes. An
    // empty cipher text gives an empty plaintext and 0. The two arrays may be the same.
    int32_t ArrayDecrypt(ByteArray& plaintext, const ByteArray& ciphertext, int32_t MarkLength);

    // The whole file as ArrayEncrypt with MarkLength != 0 would give, in 4,000,000-byte
    // chunks, never holding more than one chunk. A read or write that fails is skipped and
    // the rest still processed. An existing output is overwritten and cut to the new length;
    // the output may name the input (each chunk is rewritten after it has been read).
    // Returns 0, or 2 when the input or the output cannot be opened (output left as it was
    // when the input is the one that failed).
    int32_t FileEncrypt(const std::string& PlaintextFileName,
                        const std::string& CiphertextFileName);
    // Decrypts CiphertextFileName into PlaintextFileName, in chunks as FileEncrypt; the final
    // chunk's last byte t < 16 drops its last 16 - t bytes. Returns 1 without writing when
    // the cipher file is empty or not a multiple of 16, 2 when a file cannot be opened
    // (output untouched if it is the cipher file), else 0.
    int32_t FileDecrypt(const std::string& PlaintextFileName,
                        const std::string& CiphertextFileName);

    // Raw ECB over n bytes (n a multiple of 16), in place allowed: the fast path that the
    // array operations and the record codec use.
    void encryptBlocks(const uint8_t* in, uint8_t* out, size_t n) const;
    void decryptBlocks(const uint8_t* in, uint8_t* out, size_t n) const;

    // The expanded key of the last successful key setting: 4 * (rounds + 1) words are in
    // use, little-endian (byte 0 of a round key is the low byte of its first word). The
    // decryption keys are in equivalent-inverse-cipher order. Exposed for known-answer tests.
    const std::array<uint32_t, 60>& encryptionRoundKeys() const { return m_encKeys; }
    const std::array<uint32_t, 60>& decryptionRoundKeys() const { return m_decKeys; }
    // 10, 12 or 14 once a key is set; 0 before.
    int32_t rounds() const { return m_rounds; }

    // The lookup tables every instance uses, computed once from GF(2^8) arithmetic.
    struct Tables
    {
        uint32_t te[4][256];   // SubBytes + MixColumns, one table per byte lane
        uint32_t td[4][256];   // InvSubBytes + InvMixColumns, one table per byte lane
        uint32_t sbox[256];    // S-box byte repeated in all four lanes
        uint32_t invSbox[256]; // inverse S-box byte repeated in all four lanes
        uint32_t rcon[10];     // round constants, in the low byte
    };
    static const Tables& tables();

    // The ways of running the cipher; both give the same bytes and the same round keys.
    // Portable: the table rounds, on every processor. AesNi: the processor's AES
    // instructions (x86-64), whose timing does not depend on key or data.
    enum class Engine { Portable, AesNi };
    // The engines this processor can run, Portable first.
    static std::vector<Engine> availableEngines();
    // The engine every new instance takes, decided once per process: AesNi when CPUID
    // reports the AES instructions, else Portable. The environment variable named by
    // kEngineVariable set to "portable" forces Portable (for tests and bug reports).
    static Engine defaultEngine();
    static constexpr const char* kEngineVariable = "TALVENOR_AES";
    // Selects an engine for this instance (tests and benchmarks compare them); the key in
    // force stays valid. Returns false and changes nothing when the processor cannot run it.
    bool setEngine(Engine engine);
    Engine engine() const { return m_engine; }
    // "portable" or "aes-ni": which engine runs, for test output, benchmarks and reports.
    static const char* engineName(Engine engine);
    const char* engineName() const { return engineName(m_engine); }

private:
    // The FIPS-197 key expansion of nk key words by S-box lookups, into w.
    void expandKeyWithTables(const uint8_t* key, int nk, std::array<uint32_t, 60>& w) const;
    void buildDecryptionKeys();
    // Throws std::logic_error when no key has been set: there is nothing sound to encrypt with.
    void requireKey() const;

    const Tables* m_tables; // shared by every instance, never null
    std::array<uint32_t, 60> m_encKeys{};
    std::array<uint32_t, 60> m_decKeys{};
    int32_t m_rounds = 0;
    Engine m_engine;
};

} // namespace talvenor
