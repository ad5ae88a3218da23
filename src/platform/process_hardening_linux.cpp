// Linux: the process is made undumpable (no core file, no ptrace or /proc/PID/mem access
// for other processes of the user; root still can), its core size limit is zero, and the
// top of the main thread's stack, where the record codec expands the passphrase into round
// keys, is locked into memory so those pages never reach the swap.
#include "platform/process_hardening.h"

#include <cstddef>
#include <cstdint>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace talvenor {

namespace {

// How much of the stack below main() is locked: the event loop, the window's handlers and
// the codec run well within it.
constexpr size_t kLockedStack = 256 * 1024;

// Touches every page of kLockedStack bytes below the caller so they are mapped (a stack
// grows only as it is used), and returns the lowest address touched.
[[gnu::noinline]] uintptr_t touchStack()
{
    volatile unsigned char room[kLockedStack];
    const long page = sysconf(_SC_PAGESIZE);
    const size_t step = page > 0 ? size_t(page) : 4096;
    for (size_t i = 0; i < kLockedStack; i += step)
        room[i] = 0;
    return reinterpret_cast<uintptr_t>(&room[0]);
}

} // namespace

void hardenProcess()
{
    (void)prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const rlimit noCore{0, 0};
    (void)setrlimit(RLIMIT_CORE, &noCore);

    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0)
        return;
    const uintptr_t pageSize = uintptr_t(page);
    const uintptr_t low = touchStack() & ~(pageSize - 1);
    const uintptr_t here = reinterpret_cast<uintptr_t>(&page);
    if (here <= low)
        return;
    // Beyond RLIMIT_MEMLOCK (without privilege) the lock is refused: the stack stays as it is.
    (void)mlock(reinterpret_cast<const void*>(low), size_t(here - low));
}

} // namespace talvenor
