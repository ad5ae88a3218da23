// Code page 936 on Windows: the system's own converters (codepage_win.cpp) are the
// reference the tables of cp936.cpp are built from (936 for code page 936, 54936 for
// GB18030's four-byte sequences).
#include "crypto/codepage_win.h"
#include "crypto/cp936.h"

namespace talvenor::cp936_detail {

namespace {
QString decodeWith(uint32_t codePage, QByteArrayView bytes)
{
    const std::u16string text =
        win::decodeCodePage(codePage, std::string_view(bytes.data(), size_t(bytes.size())));
    // Taken unit by unit: fromUtf16 would drop a leading U+FEFF or U+FFFE as a byte order
    // mark, and those characters have bytes of their own.
    return QString(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size()));
}
} // namespace

QString platformDecode(QByteArrayView bytes)
{
    return decodeWith(936, bytes);
}

QString platformDecodeGb18030(QByteArrayView bytes)
{
    return decodeWith(54936, bytes);
}

} // namespace talvenor::cp936_detail
