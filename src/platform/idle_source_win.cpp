// The desktop's idle time on Windows: the tick count of the last input of the session
// against the current tick count, both 32-bit counters that wrap after about 49.7 days.
#include "platform/desktop_services.h"

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

namespace talvenor {

namespace {

class LastInputIdleSource final : public IdleSource {
public:
    std::optional<uint32_t> idleMilliseconds() override
    {
        LASTINPUTINFO info{};
        info.cbSize = sizeof(LASTINPUTINFO); // 8
        if (!GetLastInputInfo(&info))
            return std::nullopt;
        return elapsedTicks(static_cast<uint32_t>(GetTickCount()), static_cast<uint32_t>(info.dwTime));
    }
};

} // namespace

std::unique_ptr<IdleSource> makeDesktopIdleSource()
{
    return std::make_unique<LastInputIdleSource>();
}

} // namespace talvenor
