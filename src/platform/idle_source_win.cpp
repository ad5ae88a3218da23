// The desktop's idle time on Windows: the tick count of the last input of the session
// against the current tick count (idle_ticks_win.cpp), both 32-bit counters that wrap after
// about 49.7 days.
#include "platform/desktop_services.h"
#include "platform/idle_ticks_win.h"

namespace talvenor {

namespace {

class LastInputIdleSource final : public TickCounterIdleSource
{
protected:
    // nullopt makes the tick skip its idle check.
    std::optional<uint32_t> lastInputTick() override { return win::lastInputTick(); }
    uint32_t tickCount() override { return win::tickCount(); }
};

} // namespace

std::unique_ptr<IdleSource> makeDesktopIdleSource()
{
    return std::make_unique<LastInputIdleSource>();
}

} // namespace talvenor
