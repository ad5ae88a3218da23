// The record text codec: seals a note into StorageCipherText and opens it again, working
// in place on the exchange buffer PS_mima with the passphrase in txtPassword. It never
// throws: whatever fails leaves PS_mima as it was and says so in its result.
#include "crypto/record_codec.h"

#include "crypto/cp936.h"
#include "crypto/md5.h"
#include "crypto/rijndael.h"
#include "crypto/scrambler.h"
#include "crypto/wipe.h"

#include <cstring>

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

} // namespace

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
        if (HexTextLength(padded, groupSize) > kMaxBoxTextLength)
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
