// The parts of the machine identity that are the same on every platform: the serial's
// text form and the MachineCode built from the two parts.
#include "machine/machine_code.h"

#include "crypto/scrambler.h"
#include "machine/serial_text.h"

namespace talvenor {

QString formatVolumeSerial(uint32_t serial)
{
    return QString::fromStdString(volumeSerialDigits(serial));
}

QString machineCodeOf(const QString& computerName, const QString& volumeSerialText)
{
    // No separator between the two parts: "PC01" and "1234-ABCD" give "PC011234-ABCD".
    return ScrambleText(computerName + volumeSerialText);
}

} // namespace talvenor
