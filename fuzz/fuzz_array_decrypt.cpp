// Fuzz target for cRijndael::ArrayDecrypt: arbitrary cipher text under an arbitrary key
// must give exactly the statuses and lengths the array operations promise, never a crash,
// and the same round keys and bytes on the table engine as on the engine the processor
// picks. The first 32 input bytes are the key (their first byte also picks the key size).
#include "crypto/rijndael.h"

#include "fuzz_support.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using talvenor::ByteArray;
    using talvenor::fuzz::require;
    if (size < 32)
        return 0;
    using talvenor::cRijndael;
    static cRijndael aes;
    static cRijndael tables = [] {
        cRijndael portable;
        portable.setEngine(cRijndael::Engine::Portable);
        return portable;
    }();
    const int32_t bits = 128 + 64 * (data[0] % 3);
    aes.SetCipherKey(data, bits);
    tables.SetCipherKey(data, bits);
    require(aes.encryptionRoundKeys() == tables.encryptionRoundKeys() &&
            aes.decryptionRoundKeys() == tables.decryptionRoundKeys());
    const ByteArray cipher(data + 32, data + size);
    const size_t m = cipher.size();
    const ByteArray sentinel{0xA5, 0x5A, 0x00};

    // Without the mark: every block decrypted, zero fill included.
    ByteArray raw = sentinel;
    const int32_t rawStatus = aes.ArrayDecrypt(raw, cipher, 0);
    ByteArray rawByTables = sentinel;
    require(tables.ArrayDecrypt(rawByTables, cipher, 0) == rawStatus && rawByTables == raw);
    if (m % 16 != 0) {
        require(rawStatus == -1 && raw == sentinel);
    } else {
        require(rawStatus == 0 && raw.size() == m);
        ByteArray again;
        require(aes.ArrayEncrypt(raw, again, 0) == 0 && again == cipher);
    }

    // With the mark: the last decrypted byte says how much of the final block is text.
    ByteArray marked = sentinel;
    const int32_t status = aes.ArrayDecrypt(marked, cipher, 1);
    if (m % 16 != 0) {
        require(status == -1 && marked == sentinel);
        return 0;
    }
    if (m == 0) {
        require(status == 0 && marked.empty());
        return 0;
    }
    const uint8_t t = raw.back();
    if (t >= 16) {
        require(status == 1 && marked == raw);
        return 0;
    }
    require(status == 0);
    const size_t length = m - 16 + t;
    if (length == 0) {
        require(marked == raw);
        return 0;
    }
    require(marked.size() == length && std::memcmp(marked.data(), raw.data(), length) == 0);

    // What comes out seals back to a cipher text that opens to the same bytes.
    ByteArray sealed, opened;
    require(aes.ArrayEncrypt(marked, sealed, 1) == 0 && sealed.size() == (length / 16 + 1) * 16);
    require(aes.ArrayDecrypt(opened, sealed, 1) == 0 && opened == marked);
    return 0;
}
