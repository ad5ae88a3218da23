// The record codec's hex-reading rule written the slow, obvious way, one character at a
// time: the reference that the tests and the fuzz target hold ParseHexText to.
#pragma once

#include <QByteArray>
#include <QString>

namespace talvenor::reference {

// Digits by the low eight bits of their character code, everything else skipped; a held
// digit waits for the next one, and an odd one left at the end is dropped.
inline QByteArray parseHex(const QString& text)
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

} // namespace talvenor::reference
