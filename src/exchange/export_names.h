// File names for exported notes: a project name made into a name that Linux and Windows
// both accept (no forbidden or control characters, no reserved device name, no trailing dot
// or space, a capped length), and a set that numbers names that end up the same.
#pragma once

#include <QSet>
#include <QString>

namespace talvenor {

// The longest exported file name, in UTF-8 bytes, ".txt" and any " (n)" included: well
// under the 255 bytes of Linux file systems and the 255 UTF-16 units of Windows.
inline constexpr int kMaxExportNameBytes = 200;

// The name an export gives the file of projectName: "<safe stem>.txt". Each of
// / \ : * ? " < > |, every control character and a lone surrogate become '_'; trailing dots
// and spaces go (Windows drops them); a stem that is a reserved device name (CON, PRN, AUX,
// NUL, COM1-9, LPT1-9), alone or before a dot, in any case, gets a leading '_'; the name is
// cut on a character boundary to kMaxExportNameBytes; an empty stem becomes "未命名".
QString exportFileName(const QString& projectName);

// The same with " (number)" before ".txt" (number >= 2), the stem cut so the whole name
// still fits kMaxExportNameBytes. number < 2 gives exportFileName's name.
QString exportFileName(const QString& projectName, int number);

// The names of one export: each project gets exportFileName's name, or, when a name given
// before is the same ignoring case (as Windows compares names), the first free " (2)",
// " (3)", ...
class ExportNameSet
{
public:
    // The file name for projectName, never one this set gave before (ignoring case).
    QString add(const QString& projectName);

private:
    QSet<QString> m_taken; // case-folded names given so far
};

} // namespace talvenor
