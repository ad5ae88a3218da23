// The machine identity on Windows: GetComputerNameA and the serial number of drive C
// from GetVolumeInformationA, both in the ANSI code page.
#include "machine/machine_code.h"

#include "crypto/cp936.h"

#include <windows.h>

namespace talvenor {

QString VolumeSerialText(const QString& drive)
{
    if (drive.size() != 1 || drive[0].unicode() > 0x7F)
        return {};
    const QByteArray root = drive.toLatin1() + ":\\";
    char volumeName[256] = {};
    char fileSystemName[256] = {};
    DWORD serial = 0;
    DWORD maximumComponentLength = 0;
    DWORD flags = 0;
    // The call's own result is not needed: a failed call leaves the serial 0.
    GetVolumeInformationA(root.constData(), volumeName, 256, &serial, &maximumComponentLength,
                          &flags, fileSystemName, 256);
    return formatVolumeSerial(uint32_t(serial));
}

QString ComputerNameText()
{
    char name[256] = {};
    DWORD size = 255;
    if (!GetComputerNameA(name, &size))
        return {};
    return fromAnsi(QByteArrayView(name, qsizetype(size)));
}

} // namespace talvenor
