// Fuzz target for ParseHexText: any text, read as UTF-16 code units, must parse to the
// bytes the one-character-at-a-time rule gives, and hex text written from them must
// parse back to them.
#include "crypto/record_codec.h"

#include <cstdlib>

namespace {

void require(bool ok)
{
    if (!ok)
        std::abort();
}

// Digits by the low eight bits of the character code; everything else skipped; a held
// digit waits for the next; an odd one is dropped.
QByteArray referenceParse(const QString& text)
{
    QByteArray out;
    int held = -1;
    for (QChar ch : text) {
        const int c = ch.unicode() & 0xFF;
        const int v = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                             : -1;
        if (v < 0)
            continue;
        if (held < 0) {
            held = v;
        } else {
            out.append(char(held * 16 + v));
            held = -1;
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text(reinterpret_cast<const QChar*>(data), qsizetype(size / 2));
    QByteArray out("stale");
    const qsizetype count = talvenor::ParseHexText(text, out);
    require(count == out.size() && count <= text.size() / 2);
    require(out == referenceParse(text));

    if (count > 0) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(out.constData());
        const QString hex = talvenor::HexBlockText(bytes, count, 1 + int(data[0] % 20));
        QByteArray again;
        require(talvenor::ParseHexText(hex, again) == count && again == out);
    }
    return 0;
}
