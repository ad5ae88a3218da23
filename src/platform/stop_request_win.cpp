// Windows asks a program with a window to stop through the end of the session, which the
// application's commit-data request carries; there is nothing more to watch here.
#include "platform/stop_request.h"

namespace talvenor {

struct StopRequestWatch::Impl
{
};

StopRequestWatch::StopRequestWatch(std::function<void()>) : m_impl(std::make_unique<Impl>()) {}

StopRequestWatch::~StopRequestWatch() = default;

bool StopRequestWatch::isWatching() const
{
    return false;
}

} // namespace talvenor
