// Code page 936, the ANSI code page of digests, the scrambler and every other text-to-bytes
// conversion: identical to the Windows ANSI code page 936 for every character it maps. Notes
// add GB18030's four-byte sequences for the characters code page 936 cannot hold.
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

// STORED FORMAT: the bytes a note is sealed over. Code page 936's own bytes for every
// character it holds (exactly toAnsi's), and a GB18030 four-byte sequence for every other
// character, so that no character of a note is lost. A reader that knows only code page
// 936 shows each four-byte sequence as unknown characters and keeps the rest of the note.

// The most bytes one UTF-16 unit gives in note bytes (a BMP character outside code page
// 936; a surrogate pair gives four bytes for two units).
inline constexpr qsizetype kMaxNoteBytesPerUnit = 4;

// The note bytes of text: code page 936's bytes for the characters it holds, four bytes
// for every other character (a surrogate pair is one character). A lone surrogate becomes
// one '?', and so does every character outside code page 936 when the platform has no
// GB18030 converter.
QByteArray toNoteBytes(QStringView text);

// The same bytes written to out, which must have room for kMaxNoteBytesPerUnit *
// text.size() bytes; returns how many were written. For callers that keep their own buffer.
qsizetype toNoteBytes(QStringView text, uint8_t* out);

// The text of note bytes. A lead byte, a digit, a lead byte and a digit that form the
// four-byte sequence of a character are that character (two UTF-16 units above the BMP);
// every other byte reads exactly as fromAnsi reads it, so bytes without such sequences,
// the notes of every reader that knows only code page 936, give fromAnsi's text.
QString fromNoteBytes(QByteArrayView bytes);

// The first character of text that code page 936 cannot represent (a surrogate pair
// whole, a lone surrogate alone), or the empty text when every character has its bytes:
// for values that must stay code-page-936 text, such as a password.
QString firstCharacterOutsideCodePage936(QStringView text);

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
// The same for GB18030 (its four-byte sequences are what notes need of it): the text of
// bytes that hold only whole GB18030 characters, empty without a converter.
QString platformDecodeGb18030(QByteArrayView bytes);
} // namespace cp936_detail

} // namespace talvenor
