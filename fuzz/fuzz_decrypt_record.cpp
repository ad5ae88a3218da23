// Fuzz target for the record text codec: any stored text, read as UTF-16 code units,
// either leaves the buffer as it was and says so, or opens to a text that seals and opens
// to itself; and any text seals to something that opens to its note-byte form (every
// character but a lone surrogate), cut at its first NUL.
#include "crypto/cp936.h"
#include "crypto/record_codec.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace talvenor;
    using talvenor::fuzz::require;
    const QString text(reinterpret_cast<const QChar*>(data), qsizetype(size / 2));
    RecordCodecState state;
    InitCipherOptions(state, QStringLiteral("PC01"));
    state.txtPassword = RecordPassphrase(QStringLiteral("fuzz pass 1"));

    state.PS_mima = text;
    if (DecryptRecordText(state)) {
        const QString opened = state.PS_mima;
        require(EncryptRecordText(state) && DecryptRecordText(state));
        require(state.PS_mima == opened);
    } else {
        require(state.PS_mima == text);
    }

    // Seal and open: the note-byte form of the text up to its first NUL.
    state.PS_mima = text;
    require(EncryptRecordText(state));
    require(DecryptRecordText(state));
    QString expected = fromNoteBytes(toNoteBytes(text));
    const qsizetype nul = expected.indexOf(QChar(0));
    if (nul >= 0)
        expected.truncate(nul);
    require(state.PS_mima == expected);
    return 0;
}
