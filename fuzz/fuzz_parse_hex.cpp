// Fuzz target for ParseHexText: any text, read as UTF-16 code units, must parse to the
// bytes the one-character-at-a-time rule gives, and hex text written from them must
// parse back to them.
#include "crypto/record_codec.h"

#include "fuzz_support.h"
#include "support/hex_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace talvenor;
    using talvenor::fuzz::require;
    const QString text(reinterpret_cast<const QChar*>(data), qsizetype(size / 2));
    QByteArray out("stale");
    const qsizetype count = talvenor::ParseHexText(text, out);
    require(count == out.size() && count <= text.size() / 2);
    require(out == reference::parseHex(text));

    if (count > 0) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(out.constData());
        const QString hex = talvenor::HexBlockText(bytes, count, 1 + int(data[0] % 20));
        QByteArray again;
        require(talvenor::ParseHexText(hex, again) == count && again == out);
    }
    return 0;
}
