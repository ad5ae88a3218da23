// The cipher's hardware engine: AES rounds, key expansion and the equivalent inverse
// cipher's round keys on the processor's AES instructions (x86-64 only). Internal to the
// cipher; cRijndael decides when it runs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace talvenor::aesni {

// True when this build carries the engine (x86-64 with a compiler that has the AES
// intrinsics); the functions below may only be called when processorHasAes() is true too.
bool compiledIn();
// True when the engine is compiled in and CPUID reports the AES instructions.
bool processorHasAes();

// Expands keyBits / 8 key bytes (keyBits 128, 192 or 256) into 4 * (keyBits / 32 + 7)
// little-endian round-key words, the same words the table engine computes.
void expandKey(const uint8_t* key, int keyBits, uint32_t* encKeys);
// The decryption round keys of the equivalent inverse cipher: the encryption keys in reverse
// order, the inner ones passed through InvMixColumns.
void inverseKeys(const uint32_t* encKeys, int rounds, uint32_t* decKeys);

// ECB over `blocks` 16-byte blocks, in place allowed, rounds 10, 12 or 14.
void encrypt(const uint32_t* encKeys, int rounds, const uint8_t* in, uint8_t* out, size_t blocks);
void decrypt(const uint32_t* decKeys, int rounds, const uint8_t* in, uint8_t* out, size_t blocks);

} // namespace talvenor::aesni
