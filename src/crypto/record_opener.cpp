// RecordOpener: the reading side of the record codec for callers that open every note in
// a row (the search). It parses the hex digits of the stored form straight from UTF-8
// bytes and decrypts in place, making no text copy of either the cipher or the plain form.
#include "crypto/record_opener.h"

#include "crypto/hex_text.h"
#include "crypto/record_codec.h"
#include "crypto/wipe.h"

#include <cstring>

namespace talvenor {

namespace {

constexpr int kKeyBits = 256;

} // namespace

RecordOpener::RecordOpener(const QString& passphrase)
{
    RecordCodecState state;
    state.txtPassword = passphrase;
    QByteArray key = PassphraseKeyBytes(state);
    m_cipher.SetCipherKey(reinterpret_cast<const uint8_t*>(key.constData()), kKeyBits);
    wipeBytes(key.data(), size_t(key.size()));
}

RecordOpener::~RecordOpener() = default;

bool RecordOpener::open(QByteArrayView storedUtf8, QByteArray& plain)
{
    wipeBytes(plain.data(), size_t(plain.size()));
    plain.resize(0); // keeps the capacity for the next note
    if (storedUtf8.isEmpty())
        return false;
    plain.resize(storedUtf8.size() / 2);
    qsizetype count = ParseAsciiHex(reinterpret_cast<const unsigned char*>(storedUtf8.data()),
                                    storedUtf8.size(), reinterpret_cast<uint8_t*>(plain.data()));
    if (count < 0) {
        // Not a stored form the program writes; the codec's own reading rule decides
        // (each character by the low eight bits of its code), exactly as it would.
        QByteArray bytes;
        count = ParseHexText(QString::fromUtf8(storedUtf8), bytes);
        plain = bytes;
    }
    if (count == 0 || count % 16 != 0) {
        wipeBytes(plain.data(), size_t(plain.size()));
        plain.resize(0);
        return false;
    }
    plain.resize(count);
    uint8_t* data = reinterpret_cast<uint8_t*>(plain.data());
    m_cipher.decryptBlocks(data, data, size_t(count));
    // The note ends before its first NUL, which drops the zero fill of the last block.
    if (const void* nul = std::memchr(data, 0, size_t(count))) {
        const qsizetype length = static_cast<const uint8_t*>(nul) - data;
        wipeBytes(data + length, size_t(count - length));
        plain.resize(length);
    }
    return true;
}

} // namespace talvenor
