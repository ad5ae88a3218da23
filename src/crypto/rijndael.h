// The system's block cipher: AES (FIPS-197) with 128, 192 or 256-bit keys, on single
// 16-byte blocks, byte arrays and whole files, every block on its own (ECB order).
// Byte-level code: no Qt here.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace talvenor {

// A specified failure of the cipher: carries the error number (always 1) and the exact
// description, for example "cRijndael.SetCipherKey - Illegal KeyBits Value".
class CipherError : public std::runtime_error {
public:
    CipherError(int32_t number, const std::string& description)
        : std::runtime_error(description), m_number(number) {}
    int32_t number() const { return m_number; }

private:
    int32_t m_number;
};

using ByteArray = std::vector<uint8_t>;

class cRijndael {
public:
    // Builds the lookup tables from GF(2^8) arithmetic. No key is set yet.
    cRijndael();

    // Expands KeyBits / 8 bytes of key (from element 0) into the round keys. KeyBits is
    // 128, 192 or 256; any other value throws CipherError(1, "cRijndael.SetCipherKey -
    // Illegal KeyBits Value") and keeps the previous key. Returns 0.
    int32_t SetCipherKey(const ByteArray& key, int32_t KeyBits);
    int32_t SetCipherKey(const uint8_t* key, int32_t KeyBits);

    // The pass phrase's code-page-936 bytes, cut or zero-padded to 32, as the key.
    int32_t SetCipherKeyString(const std::string& ansiPassPhrase, int32_t KeyBits);

    // Encrypts plaintext[p..p+15] into ciphertext[q..q+15]; the two may be the same
    // array and p may equal q. Returns 0.
    int32_t BlockEncrypt(const ByteArray& plaintext, ByteArray& ciphertext, size_t p, size_t q);
    int32_t BlockEncrypt(ByteArray& inPlace, size_t p);
    // Decrypts ciphertext[q..q+15] into plaintext[p..p+15]; in place allowed. Returns 0.
    int32_t BlockDecrypt(ByteArray& plaintext, const ByteArray& ciphertext, size_t p, size_t q);
    int32_t BlockDecrypt(ByteArray& inPlace, size_t p);

    // ECB over a byte array. MarkLength != 0: output 16 * (n / 16 + 1) bytes with n % 16 in
    // the last byte before encryption; MarkLength == 0: n rounded up to 16, zero filled.
    // Returns 0.
    int32_t ArrayEncrypt(const ByteArray& plaintext, ByteArray& ciphertext, int32_t MarkLength);
    // Returns -1 (plaintext untouched) when ciphertext.size() % 16 != 0, 1 when MarkLength
    // != 0 and the last decrypted byte is >= 16 (all bytes kept), else 0.
    int32_t ArrayDecrypt(ByteArray& plaintext, const ByteArray& ciphertext, int32_t MarkLength);

    // The whole file as ArrayEncrypt with MarkLength != 0 would give, in 4,000,000-byte
    // chunks. I/O errors are skipped. Returns 0.
    int32_t FileEncrypt(const std::string& PlaintextFileName, const std::string& CiphertextFileName);
    // Returns 1 without writing when the cipher file is empty or not a multiple of 16, else 0.
    int32_t FileDecrypt(const std::string& PlaintextFileName, const std::string& CiphertextFileName);

    // Raw ECB over n bytes (n a multiple of 16), in place allowed: the fast path that the
    // array operations and the record codec use.
    void encryptBlocks(const uint8_t* in, uint8_t* out, size_t n) const;
    void decryptBlocks(const uint8_t* in, uint8_t* out, size_t n) const;

private:
    void buildDecryptionKeys();
    // ... tables and key schedule: the implementer adds them here.
};

} // namespace talvenor
