// The hex digits of the stored form: n bytes written as upper-case digit pairs in groups
// joined by two spaces, and the one reading rule that takes them back (every character that
// is no hexadecimal digit skipped, an odd last digit dropped), for text and for ASCII bytes.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace talvenor {

// The length in characters of n bytes written by HexBlockText: 2 * n + 2 * ((n - 1) /
// groupSize); no spaces for groupSize <= 0; 0 for n <= 0.
qsizetype HexTextLength(qsizetype n, qsizetype groupSize);
// n bytes as upper-case hex digit pairs, two spaces before every groupSize-th byte after
// the first: 2 * n + 2 * ((n - 1) / groupSize) characters. groupSize <= 0: no spaces.
QString HexBlockText(const uint8_t* bytes, qsizetype n, qsizetype groupSize);
// The bytes of the hex digits in text, classified by the low eight bits of each character;
// every other character is skipped and an odd last digit dropped. out is set to exactly
// those bytes (left empty for none); returns their count.
qsizetype ParseHexText(const QString& text, QByteArray& out);
// The same reading rule over n bytes of ASCII text at s (a stored form as the engine holds
// it, UTF-8): writes the bytes to out, which has room for n / 2 bytes, and returns how many;
// -1 at the first byte that is not ASCII (ParseHexText then decides, by its own rule).
qsizetype ParseAsciiHex(const unsigned char* s, qsizetype n, uint8_t* out);

} // namespace talvenor
