// The record text codec: turns a note's text into its stored form (StorageCipherText:
// AES-256 ECB blocks of the zero-filled note bytes, code page 936 with GB18030's four-byte
// sequences for the characters it lacks, each block as 32 upper-case hex digits, blocks
// joined by two spaces) and back, and derives the keys from passwords.
#pragma once

#include "crypto/hex_text.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace talvenor {

// A hidden option list of the codec: items with their item data, one selected.
struct CodecOptionList
{
    QStringList items;
    QList<int> itemData;
    int selected = -1; // index into items, -1 for none
    bool enabled = true;
    int selectedData() const
    {
        return selected >= 0 && selected < itemData.size() ? itemData[selected] : 0;
    }
};

// The fields the codec works on; the main window owns one.
struct RecordCodecState
{
    QString PS_mima;     // exchange buffer: text in, sealed or opened text out
    QString txtPassword; // the passphrase
    CodecOptionList cboKeySize;
    CodecOptionList cboBlockSize;
    bool Check1 = false; // unchecked: texts and passphrases are handled as text
};

// The largest result SetBoxText accepts, in characters (notes up to about 31 MiB).
inline constexpr qsizetype kMaxBoxTextLength = 67108864;

// Fills the option lists ("128 Bit", "192 Bit", "256 Bit"; block "128 Bit", disabled),
// selects 256 bits and puts computerName into txtPassword.
void InitCipherOptions(RecordCodecState& state, const QString& computerName);

// Replaces the plain text in PS_mima by its StorageCipherText. Does nothing when PS_mima
// or txtPassword is empty, when the options have not been set by InitCipherOptions, or
// when the result would exceed kMaxBoxTextLength. Never throws.
// Returns true when PS_mima now holds the stored form of what it held (the empty note's is
// the empty text), false when it was left holding the plain text: a caller about to store
// the buffer must check this, never compare the buffer with the plain text.
bool EncryptRecordText(RecordCodecState& state);

// Replaces the StorageCipherText in PS_mima by its plain text (cut at the first NUL).
// Leaves PS_mima unchanged when it or txtPassword is empty, when the options have not been
// set, or when its hex digits do not make a non-zero multiple of 16 bytes. A wrong
// passphrase opens to unreadable text; only the password check prevents that. Never throws.
// Returns true when PS_mima now holds the opened text (the empty text opens to the empty
// note), false when it was left as it was.
bool DecryptRecordText(RecordCodecState& state);

// Helpers of the codec, public for tests and benchmarks.
// The code-page-936 bytes of txtPassword cut or zero-padded to exactly 32 bytes.
QByteArray PassphraseKeyBytes(const RecordCodecState& state);
// text becomes box when it has at most kMaxBoxTextLength characters; else box stays.
void SetBoxText(QString& box, const QString& text);

// The password chains: RecordPassphrase = DigestText(ScrambleText(password));
// PasswordCheck = DigestText(ScrambleText(DigestText(password))).
QString RecordPassphrase(const QString& password);
QString PasswordCheck(const QString& password);

// One-shot sealing and opening under passphrase (a RecordPassphrase), through a codec
// state of their own. The stored form of text (the empty text for the empty note), or
// nullopt when it cannot be sealed (no passphrase, a stored form past kMaxBoxTextLength):
// a failure never comes back as the plain text.
[[nodiscard]] std::optional<QString> sealText(const QString& text, const QString& passphrase);
// The plain text of stored (the empty note for the empty text), or nullopt when stored is
// not a sealed text (its hex digits make no whole number of blocks) or there is no
// passphrase. A wrong passphrase opens to unreadable text, as DecryptRecordText does.
[[nodiscard]] std::optional<QString> openText(const QString& stored, const QString& passphrase);

// The initial password of a new data file, its PasswordCheck, and the value the main
// window holds before a stored check has been read. Stored-format constants.
inline const QString kInitialPassword = QStringLiteral("tq805317");
extern const QString kInitialPasswordCheck;
extern const QString kFallbackPasswordCheck;

} // namespace talvenor
