// The parts of the machine identity that are the same on every platform: the serial's
// text form and the MachineCode built from the two parts.
#include "machine/machine_code.h"

#include "crypto/scrambler.h"

namespace talvenor {

QString formatVolumeSerial(uint32_t serial)
{
    if (serial == 0)
        return {};
    // Unsigned, so a serial with the top bit set has no minus sign.
    const QString digits = QStringLiteral("%1").arg(serial, 8, 16, QChar(u'0')).toUpper();
    return digits.left(4) + u'-' + digits.right(4);
}

QString machineCodeOf(const QString& computerName, const QString& volumeSerialText)
{
    // No separator between the two parts: "PC01" and "1234-ABCD" give "PC011234-ABCD".
    return ScrambleText(computerName + volumeSerialText);
}

} // namespace talvenor
