// Code page 936, the ANSI code page every text-to-bytes conversion of the program uses:
// identical to the Windows ANSI code page 936 for every character it maps.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <cstdint>

namespace talvenor {

// The code-page-936 bytes of text. A character the code page cannot represent becomes one
// '?' per code point (a surrogate pair gives one '?', so does a lone surrogate).
QByteArray toAnsi(QStringView text);

// The same bytes written to out, which must have room for 2 * text.size() bytes (the most
// any text needs); returns how many were written. For callers that keep their own buffer.
qsizetype toAnsiBytes(QStringView text, uint8_t* out);

// The text of code-page-936 bytes. Every byte is converted, NUL included; a byte sequence
// that forms no character becomes '?' (a lead byte without a valid trail byte gives one
// '?' and the following byte is read on its own).
QString fromAnsi(QByteArrayView bytes);

// True when the platform has a converter for code page 936: without one every Chinese
// character would become '?' and be lost from every note saved. A few known characters are
// converted; the conversion tables are not built.
bool codePage936Available();

namespace cp936_detail {
// The platform's own converter, from which the conversion tables are built once: the text
// of bytes that hold only whole code-page-936 characters, one UTF-16 unit each where the
// platform maps them. Empty when the platform has no converter for the code page. Each
// platform file provides it (ICU through Qt elsewhere, MultiByteToWideChar on Windows).
QString platformDecode(QByteArrayView bytes);
} // namespace cp936_detail

} // namespace talvenor
