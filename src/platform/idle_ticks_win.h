// The two tick counters of the desktop's idle time on Windows over standard types only:
// the Windows build and the checks that run these calls under Wine compile this same file.
// Windows only.
#pragma once

#include <cstdint>
#include <optional>

namespace talvenor::win {

// The session's tick count at its last keyboard or mouse input (GetLastInputInfo);
// nullopt when the system does not tell it.
std::optional<uint32_t> lastInputTick();

// The tick count now (GetTickCount): milliseconds since the system started, modulo 2^32.
uint32_t tickCount();

} // namespace talvenor::win
