// Code page 936 on Windows: the system's own converters are the reference the tables of
// cp936.cpp are built from (936 for code page 936, 54936 for GB18030's four-byte sequences).
#ifdef _WIN32
#include "crypto/cp936.h"

#include <windows.h>

namespace talvenor::cp936_detail {

namespace {

QString decodeWith(UINT codePage, QByteArrayView bytes)
{
    if (bytes.isEmpty() || bytes.size() > 0x7FFFFFFF)
        return {};
    const int length = int(bytes.size());
    const int units = MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
    if (units <= 0)
        return {};
    QString text(units, Qt::Uninitialized);
    const int written = MultiByteToWideChar(codePage, 0, bytes.data(), length,
                                            reinterpret_cast<wchar_t*>(text.data()), units);
    text.truncate(written > 0 ? written : 0);
    return text;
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
#endif
