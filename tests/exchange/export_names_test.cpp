// The file names an export gives projects: safe on Linux and Windows, capped, numbered.
#include "exchange/export_names.h"

#include <gtest/gtest.h>

namespace talvenor {
namespace {

TEST(ExportNames, MakesEveryProjectNameSafe)
{
    const QString emoji = QStringLiteral("😀");
    struct Case
    {
        QString project;
        QString file;
    };
    const Case cases[] = {
        {QStringLiteral("会议记录"), QStringLiteral("会议记录.txt")},
        {QStringLiteral("a/b\\c:d*e?f\"g<h>i|j"), QStringLiteral("a_b_c_d_e_f_g_h_i_j.txt")},
        {QStringLiteral("tab\there\nnew\x7F"), QStringLiteral("tab_here_new_.txt")},
        {QStringLiteral("ends with dots. . ."), QStringLiteral("ends with dots.txt")},
        {QStringLiteral("CON"), QStringLiteral("_CON.txt")},
        {QStringLiteral("con.txt"), QStringLiteral("_con.txt.txt")},
        {QStringLiteral("Lpt9"), QStringLiteral("_Lpt9.txt")},
        {QStringLiteral("nul .tar"), QStringLiteral("_nul .tar.txt")},
        {QStringLiteral("COM0"), QStringLiteral("COM0.txt")},
        {QStringLiteral("CONSOLE"), QStringLiteral("CONSOLE.txt")},
        {QString(), QStringLiteral("未命名.txt")},
        {QStringLiteral("..."), QStringLiteral("未命名.txt")},
        {QStringLiteral(".hidden"), QStringLiteral(".hidden.txt")},
        {emoji + QStringLiteral(" 笑"), emoji + QStringLiteral(" 笑.txt")},
        {QString(QChar(0xD800)) + u'x', QStringLiteral("_x.txt")},
        // 200 bytes with ".txt": 196 of stem.
        {QString(300, u'a'), QString(196, u'a') + QStringLiteral(".txt")},
        // Three bytes each: 65 characters (195 bytes), never a part of the 66th.
        {QString(100, QChar(0x4E2D)), QString(65, QChar(0x4E2D)) + QStringLiteral(".txt")},
        // Four bytes each: 49 emoji (196 bytes), the surrogate pair of the 50th not split.
        {emoji.repeated(60), emoji.repeated(49) + QStringLiteral(".txt")},
        // A cut that ends before a space drops it, as any trailing space.
        {QString(195, u'a') + QStringLiteral(" b"), QString(195, u'a') + QStringLiteral(".txt")},
    };
    for (const Case& c : cases) {
        const QString name = exportFileName(c.project);
        EXPECT_EQ(name, c.file) << c.project.toStdString();
        EXPECT_LE(name.toUtf8().size(), kMaxExportNameBytes);
    }
}

TEST(ExportNames, NumbersNamesThatEndUpTheSameIgnoringCase)
{
    ExportNameSet set;
    EXPECT_EQ(set.add(QStringLiteral("a/b")), QStringLiteral("a_b.txt"));
    EXPECT_EQ(set.add(QStringLiteral("a:b")), QStringLiteral("a_b (2).txt"));
    EXPECT_EQ(set.add(QStringLiteral("A_B")), QStringLiteral("A_B (3).txt"));
    // A project really named like a numbered one takes the next free number.
    EXPECT_EQ(set.add(QStringLiteral("a_b (2)")), QStringLiteral("a_b (2) (2).txt"));
    EXPECT_EQ(set.add(QStringLiteral("笔记")), QStringLiteral("笔记.txt"));

    // A long name numbered still fits: the stem gives way to the number.
    ExportNameSet longNames;
    const QString longName(300, QChar(0x4E2D));
    EXPECT_EQ(longNames.add(longName), QString(65, QChar(0x4E2D)) + QStringLiteral(".txt"));
    const QString second = longNames.add(longName + u'x');
    EXPECT_EQ(second, QString(64, QChar(0x4E2D)) + QStringLiteral(" (2).txt"));
    EXPECT_LE(second.toUtf8().size(), kMaxExportNameBytes);
}

} // namespace
} // namespace talvenor
