// The rules a new password must pass, in the order the dialog checks them, with the
// messages it shows; and the test for a text that reads as a number.
#pragma once

#include <QString>

namespace talvenor {

// A text is numeric when, without its leading and trailing blanks, it reads as a number:
// an optional sign, decimal digits with at most one decimal point and an optional
// exponent (E or e, an optionally signed integer), or a radix literal: "&H" and hex
// digits, "&O" and octal digits (the letters in either case). The empty text is not.
bool isNumericText(const QString& text);

// The length of a password as the rules count it: characters (code points), so each
// Chinese character counts one.
qsizetype passwordLength(const QString& password);

// The shortest new password, in characters.
inline constexpr qsizetype kMinimumPasswordLength = 7;

// The dialog's messages for a rule that failed.
inline const QString kWrongCurrentPasswordMessage = QStringLiteral("原始密码不正确，请重新输入！");
inline const QString kRepetitionDiffersMessage = QStringLiteral("两次输入的密码不一样请重新输入");
inline const QString kNumericPasswordMessage = QStringLiteral("密码不能为单纯数字请重新输入");
inline const QString kShortPasswordMessage = QStringLiteral("密码不能少于7位数请重新输入");

// The dialog's message for a new password holding character, one that code page 936 cannot
// represent: the password chains would see it as '?', so "abc😀efg" and "abc🙂efg" would
// be one password. A lone surrogate is named by its code (U+D83D), having no glyph.
QString unusableCharacterMessage(const QString& character);

} // namespace talvenor
