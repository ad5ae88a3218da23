// The machine identity on Windows: GetComputerNameA and the serial number of drive C
// from GetVolumeInformationA (system_identity_win.cpp), both in the ANSI code page.
#include "machine/machine_code.h"

#include "crypto/cp936.h"
#include "machine/system_identity_win.h"

namespace talvenor {

QString VolumeSerialText(const QString& drive)
{
    if (drive.size() != 1 || drive[0].unicode() > 0x7F)
        return {};
    return formatVolumeSerial(win::volumeSerialOf(drive.toStdString() + ":\\"));
}

QString ComputerNameText()
{
    const std::string name = win::computerNameAnsi();
    return fromAnsi(QByteArrayView(name.data(), qsizetype(name.size())));
}

} // namespace talvenor
