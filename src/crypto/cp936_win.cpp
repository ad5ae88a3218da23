// Code page 936 on Windows: the system's own converter is the reference the tables of
// cp936.cpp are built from.
#ifdef _WIN32
#include "crypto/cp936.h"

#include <windows.h>

namespace talvenor::cp936_detail {

QString platformDecode(QByteArrayView bytes)
{
    if (bytes.isEmpty() || bytes.size() > 0x7FFFFFFF)
        return {};
    const int length = int(bytes.size());
    const int units = MultiByteToWideChar(936, 0, bytes.data(), length, nullptr, 0);
    if (units <= 0)
        return {};
    QString text(units, Qt::Uninitialized);
    const int written = MultiByteToWideChar(936, 0, bytes.data(), length,
                                            reinterpret_cast<wchar_t*>(text.data()), units);
    text.truncate(written > 0 ? written : 0);
    return text;
}

} // namespace talvenor::cp936_detail
#endif
