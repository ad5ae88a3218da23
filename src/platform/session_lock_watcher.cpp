// The watcher's common part; each platform's file builds the watcher it has.
#include "platform/session_lock_watcher.h"

namespace talvenor {

SessionLockWatcher::~SessionLockWatcher() = default;

} // namespace talvenor
