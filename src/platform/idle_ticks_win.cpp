// GetLastInputInfo and GetTickCount, the two 32-bit counters whose difference is the
// desktop's idle time on Windows (elapsedTicks in tick_counter.h).
#include "platform/idle_ticks_win.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace talvenor::win {

std::optional<uint32_t> lastInputTick()
{
    LASTINPUTINFO info{};
    info.cbSize = sizeof(LASTINPUTINFO); // 8
    if (!GetLastInputInfo(&info))
        return std::nullopt;
    return static_cast<uint32_t>(info.dwTime);
}

uint32_t tickCount()
{
    return static_cast<uint32_t>(GetTickCount());
}

} // namespace talvenor::win
