// Sealing and opening a note through the codec's exchange buffer, as the window does, for
// tests and benchmarks that need the stored form of a text under a passphrase. Header only,
// so a benchmark can use it without the test support library.
#pragma once

#include "crypto/record_codec.h"

#include <QString>

namespace talvenor::fakes {

// What the codec leaves in its buffer after sealing (seal) or opening text under passphrase
// (a RecordPassphrase) with the default options: the result, or text itself when the codec
// refused it.
inline QString throughCodec(const QString& text, const QString& passphrase, bool seal)
{
    RecordCodecState state;
    InitCipherOptions(state, QString());
    state.txtPassword = passphrase;
    state.PS_mima = text;
    if (seal)
        EncryptRecordText(state);
    else
        DecryptRecordText(state);
    return state.PS_mima;
}

} // namespace talvenor::fakes
