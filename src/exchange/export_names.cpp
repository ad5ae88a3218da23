// Safe export file names (see export_names.h).
#include "exchange/export_names.h"

#include <QStringList>

namespace talvenor {

namespace {

const QString kSuffix = QStringLiteral(".txt");
const QString kUnnamed = QStringLiteral("未命名");

// Characters that become '_' in a stem: C0 and C1 controls, DEL, unpaired surrogate halves (a
// valid pair never reaches this test), and the path and wildcard characters.
bool isForbidden(char32_t c)
{
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || (c >= 0xD800 && c <= 0xDFFF) ||
           c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
           c == '>' || c == '|';
}

void trimTrailingDotsAndSpaces(QString& s)
{
    qsizetype end = s.size();
    // Dots and spaces only: "notes. ." becomes "notes".
    while (end > 0 && (s[end - 1] == u'.' || s[end - 1] == u' '))
        --end;
    s.truncate(end);
}

// s cut to at most maxBytes UTF-8 bytes, never inside a character.
QString cutToUtf8Bytes(const QString& s, qsizetype maxBytes)
{
    qsizetype bytes = 0;
    qsizetype i = 0;
    while (i < s.size()) {
        const bool pair = s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate();
        const char16_t u = s[i].unicode();
        // UTF-8 width of the next character: a surrogate pair takes 4 bytes, "é" (U+00E9) 2, a CJK
        // character 3, and a lone surrogate is counted as 3.
        const qsizetype width = pair ? 4 : u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        if (bytes + width > maxBytes)
            break;
        bytes += width;
        i += pair ? 2 : 1;
    }
    // i only ever stops after a whole pair, so the cut never splits a surrogate pair.
    return s.left(i);
}

bool isReservedDeviceName(const QString& stem)
{
    // Windows ignores what follows the first dot, and spaces before it.
    QString base = stem.section(u'.', 0, 0);
    while (base.endsWith(u' '))
        base.chop(1);
    base = base.toUpper();
    static const QStringList fixed = {QStringLiteral("CON"), QStringLiteral("PRN"),
                                      QStringLiteral("AUX"), QStringLiteral("NUL")};
    if (fixed.contains(base))
        return true;
    // COM1 to COM9 and LPT1 to LPT9; "lpt3. x" reduces to "LPT3" and matches.
    return base.size() == 4 && (base.startsWith(u"COM") || base.startsWith(u"LPT")) &&
           base[3] >= u'1' && base[3] <= u'9';
}

// The safe stem of projectName, at most maxBytes UTF-8 bytes.
QString safeStem(const QString& projectName, qsizetype maxBytes)
{
    QString stem;
    stem.reserve(projectName.size());
    for (qsizetype i = 0; i < projectName.size(); ++i) {
        const QChar c = projectName[i];
        if (c.isHighSurrogate() && i + 1 < projectName.size() &&
            projectName[i + 1].isLowSurrogate()) {
            stem += c;
            stem += projectName[++i];
        } else {
            stem += isForbidden(c.unicode()) ? QChar(u'_') : c;
        }
    }
    trimTrailingDotsAndSpaces(stem);
    // "CON" becomes "_CON", which is no longer a device name.
    if (isReservedDeviceName(stem))
        stem.prepend(u'_');
    stem = cutToUtf8Bytes(stem, maxBytes);
    // The cut can leave a dot or space at the end again, so the trim is repeated.
    trimTrailingDotsAndSpaces(stem);
    if (stem.isEmpty())
        stem = kUnnamed;
    return stem;
}

qsizetype utf8Size(const QString& s)
{
    return s.toUtf8().size();
}

} // namespace

QString exportFileName(const QString& projectName)
{
    return exportFileName(projectName, 1);
}

QString exportFileName(const QString& projectName, int number)
{
    // Numbers below 2 add nothing; 3 gives " (3)".
    const QString numbered = number >= 2 ? QStringLiteral(" (%1)").arg(number) : QString();
    // Room for the stem: the limit minus 4 bytes for ".txt" and, for number 2, 4 more for " (2)".
    const qsizetype room = kMaxExportNameBytes - utf8Size(kSuffix) - utf8Size(numbered);
    return safeStem(projectName, room) + numbered + kSuffix;
}

QString ExportNameSet::add(const QString& projectName)
{
    // Tries 1, 2, 3... until the case-folded name is unused: "Notes" then "notes" give "Notes.txt"
    // and "notes (2).txt".
    for (int number = 1;; ++number) {
        QString name = exportFileName(projectName, number);
        const QString key = name.toCaseFolded();
        if (!m_taken.contains(key)) {
            m_taken.insert(key);
            return name;
        }
    }
}

} // namespace talvenor
