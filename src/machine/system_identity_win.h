// The two system calls of the machine identity on Windows over standard types only: the
// Windows build and the checks that run these calls under Wine compile this same file.
// Windows only.
#pragma once

#include <cstdint>
#include <string>

namespace talvenor::win {

// The serial number of the volume whose root is root ("C:\\"), from GetVolumeInformationA;
// 0 when it cannot be read.
uint32_t volumeSerialOf(const std::string& root);

// This computer's name in the ANSI code page, from GetComputerNameA; empty when it cannot
// be read.
std::string computerNameAnsi();

} // namespace talvenor::win
