// Code page 936, the ANSI code page every text-to-bytes conversion of the program uses:
// identical to the Windows ANSI code page 936 for every character it maps.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace talvenor {

// The code-page-936 bytes of text. A character the code page cannot represent becomes one
// '?' per code point (a surrogate pair gives one '?', so does a lone surrogate).
QByteArray toAnsi(QStringView text);

// The text of code-page-936 bytes. Every byte is converted, NUL included; a byte sequence
// that forms no character becomes '?'.
QString fromAnsi(QByteArrayView bytes);

} // namespace talvenor
