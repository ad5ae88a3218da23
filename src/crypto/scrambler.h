// The reversible text scrambler for configuration values and the password chains. It is
// not a cipher: it keeps stored values unreadable at a glance and salts the passwords.
#pragma once

#include <QString>

namespace talvenor {

// The scrambled form of text: two alphabet characters per code-page-936 byte, or the
// empty text (also for the empty input). Never fails.
QString ScrambleText(const QString& text);

// The text that ScrambleText turned into scrambled, or the empty text when scrambled is
// malformed (odd length, a pair outside 0..255, empty).
QString UnscrambleText(const QString& scrambled);

} // namespace talvenor
