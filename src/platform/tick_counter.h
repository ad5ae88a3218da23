// The arithmetic of a 32-bit millisecond tick counter (Windows' GetTickCount), over
// standard types only, so that the Windows checks run under Wine compute it as the program
// does.
#pragma once

#include <cstdint>

namespace talvenor {

// Milliseconds from the tick count last to now on a 32-bit tick counter that wraps after
// about 49.7 days: the difference modulo 2^32, true across the wrap.
constexpr uint32_t elapsedTicks(uint32_t now, uint32_t last)
{
    return now - last;
}

} // namespace talvenor
