// GetVolumeInformationA and GetComputerNameA, the sources of the machine identity on
// Windows, both in the ANSI code page.
#include "machine/system_identity_win.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace talvenor::win {

uint32_t volumeSerialOf(const std::string& root)
{
    char volumeName[256] = {};
    char fileSystemName[256] = {};
    DWORD serial = 0;
    DWORD maximumComponentLength = 0;
    DWORD flags = 0;
    if (!GetVolumeInformationA(root.c_str(), volumeName, 256, &serial, &maximumComponentLength,
                               &flags, fileSystemName, 256))
        return 0;
    return uint32_t(serial);
}

std::string computerNameAnsi()
{
    char name[256] = {};
    DWORD size = 255;
    if (!GetComputerNameA(name, &size))
        return {};
    return std::string(name, size);
}

} // namespace talvenor::win
