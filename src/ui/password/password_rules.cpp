// The numeric test, the character count and the message of the password rules.
#include "ui/password/password_rules.h"

namespace talvenor {

namespace {

// Decimal digits count only below radix, so 8 and 9 fail in octal; the letters a to f, in either
// case, only in radix 16.
bool isDigitIn(QChar c, int radix)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0' < radix;
    if (radix == 16)
        return (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
    return false;
}

// At least one digit of radix from i on; i ends after them.
bool digitsFrom(const QString& s, qsizetype& i, int radix)
{
    // On no digit it returns false and leaves i where it was.
    const qsizetype start = i;
    while (i < s.size() && isDigitIn(s[i], radix))
        ++i;
    return i > start;
}

} // namespace

bool isNumericText(const QString& text)
{
    // Only the blank U+0020 is trimmed, not tabs or other white space.
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin] == QLatin1Char(' '))
        ++begin;
    while (end > begin && text[end - 1] == QLatin1Char(' '))
        --end;
    const QString s = text.mid(begin, end - begin);
    if (s.isEmpty())
        return false;

    qsizetype i = 0;
    // "&H1F" reads radix 16 from index 2 and takes every digit to the end, so it is numeric; "&H",
    // "&HG" and "&H1 2" are not.
    if (s[0] == QLatin1Char('&')) {
        if (s.size() < 2)
            return false;
        const QChar r = s[1].toUpper();
        const int radix = r == QLatin1Char('H') ? 16 : r == QLatin1Char('O') ? 8 : 0;
        if (radix == 0)
            return false;
        i = 2;
        return digitsFrom(s, i, radix) && i == s.size();
    }

    // "-3.5e+2" takes the sign, the digits 3 and 5 around one point, then the exponent 2, and ends
    // at the text's end; "." alone has no digit and "1.2.3" stops at the second point, so both are
    // false.
    if (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))
        ++i;
    qsizetype digits = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        if (isDigitIn(s[i], 10))
            ++digits;
        else if (s[i] == QLatin1Char('.') && !point)
            point = true;
        else
            break;
    }
    if (digits == 0)
        return false;
    // An exponent needs at least one digit, so "1e" and "1e+" are false.
    if (i < s.size() && (s[i] == QLatin1Char('e') || s[i] == QLatin1Char('E'))) {
        ++i;
        if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-')))
            ++i;
        if (!digitsFrom(s, i, 10))
            return false;
    }
    return i == s.size();
}

qsizetype passwordLength(const QString& password)
{
    qsizetype n = 0;
    // "a😀" has size 3 but counts 2: a valid surrogate pair counts once, a lone surrogate also
    // once.
    for (qsizetype i = 0; i < password.size(); ++i, ++n) {
        if (password[i].isHighSurrogate() && i + 1 < password.size() &&
            password[i + 1].isLowSurrogate())
            ++i;
    }
    return n;
}

QString unusableCharacterMessage(const QString& character)
{
    QString shown = character;
    // A lone surrogate such as 0xd83d prints as "U+D83D", since toUpper also raises the hex
    // digits.
    if (character.size() == 1 && character[0].isSurrogate())
        shown =
            QStringLiteral("U+%1").arg(character[0].unicode(), 4, 16, QLatin1Char('0')).toUpper();
    return QStringLiteral("新密码中的字符“%1”无法使用，请换用其他字符！").arg(shown);
}

} // namespace talvenor
