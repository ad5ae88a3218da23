// The desktop's idle time on Windows: the tick count of the last input of the session
// against the current tick count, both 32-bit counters that wrap after about 49.7 days.
#include "platform/desktop_services.h"

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

namespace talvenor {

namespace {

class LastInputIdleSource final : public TickCounterIdleSource
{
protected:
    std::optional<uint32_t> lastInputTick() override
    {
        LASTINPUTINFO info{};
        info.cbSize = sizeof(LASTINPUTINFO); // 8
        if (!GetLastInputInfo(&info))
            return std::nullopt; // the tick skips its idle check
        return static_cast<uint32_t>(info.dwTime);
    }
    uint32_t tickCount() override { return static_cast<uint32_t>(GetTickCount()); }
};

} // namespace

std::unique_ptr<IdleSource> makeDesktopIdleSource()
{
    return std::make_unique<LastInputIdleSource>();
}

} // namespace talvenor
