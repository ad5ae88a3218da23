// Opening many stored notes one after another without going through the exchange buffer:
// the key is expanded once, the stored text is read straight from the bytes the engine
// holds, and the plain note bytes land in a buffer the caller reuses and wipes.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstddef>

#include "crypto/rijndael.h"

namespace talvenor {

class RecordOpener
{
public:
    // Sets the key from passphrase (a RecordPassphrase) exactly as the record codec does:
    // its code-page-936 bytes cut or zero-padded to 32 bytes, AES-256.
    explicit RecordOpener(const QString& passphrase);
    ~RecordOpener();
    RecordOpener(const RecordOpener&) = delete;
    RecordOpener& operator=(const RecordOpener&) = delete;

    // Opens a stored note given as its UTF-8 bytes. On success plain holds exactly the
    // note bytes (fromNoteBytes) that DecryptRecordText would convert into the note (cut before the
    // first NUL) and the result is true. The result is false, and plain is empty, where
    // DecryptRecordText would leave its buffer unchanged: an empty value, no hexadecimal
    // digits, or a byte count that is not a multiple of 16. plain's earlier contents are
    // wiped before it is reused.
    bool open(QByteArrayView storedUtf8, QByteArray& plain);

private:
    cRijndael m_cipher;
};

} // namespace talvenor
