// The machine identity: the serial's text form, the MachineCode of known parts, and the
// shape of this computer's own identity.
#include "machine/machine_code.h"

#include "crypto/scrambler.h"

#include <QRegularExpression>
#include <QSysInfo>
#include <gtest/gtest.h>

using namespace talvenor;

namespace {

TEST(MachineCode, VolumeSerialText)
{
    const struct
    {
        uint32_t serial;
        const char* text;
    } cases[] = {
        {0x00A1B2C3u, "00A1-B2C3"}, // leading zeros kept
        {0xF00D0001u, "F00D-0001"}, // top bit set: no sign
        {0x1234ABCDu, "1234-ABCD"}, {0x00000001u, "0000-0001"},
        {0xFFFFFFFFu, "FFFF-FFFF"}, {0u, ""}, // no serial
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatVolumeSerial(c.serial), QString::fromLatin1(c.text)) << c.text;
}

TEST(MachineCode, IsTheScrambledNameFollowedBySerial)
{
    const QString code = machineCodeOf(QStringLiteral("PC01"), QStringLiteral("1234-ABCD"));
    EXPECT_EQ(UnscrambleText(code), QStringLiteral("PC011234-ABCD"));
    EXPECT_EQ(code, ScrambleText(QStringLiteral("PC011234-ABCD")));
    // Either part may be missing; both missing give the empty code.
    EXPECT_EQ(UnscrambleText(machineCodeOf(QStringLiteral("PC01"), QString())),
              QStringLiteral("PC01"));
    EXPECT_EQ(machineCodeOf(QString(), QString()), QString());
}

TEST(MachineCode, ThisComputer)
{
    const QString serial = VolumeSerialText(QStringLiteral("C"));
    EXPECT_TRUE(
        serial.isEmpty() ||
        QRegularExpression(QStringLiteral("^[0-9A-F]{4}-[0-9A-F]{4}$")).match(serial).hasMatch())
        << qPrintable(serial);
    EXPECT_EQ(VolumeSerialText(QStringLiteral("C")), serial);
    EXPECT_EQ(ComputerNameText(), QSysInfo::machineHostName());

    const SystemMachineIdentity identity;
    EXPECT_EQ(identity.machineCode(), machineCodeOf(ComputerNameText(), serial));
    EXPECT_EQ(MachineCode(), identity.machineCode());
}

} // namespace
