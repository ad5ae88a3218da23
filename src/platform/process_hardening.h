// Hardening of the process at its very start: no core image, no tracing by other users'
// programs, and the stack where keys are expanded kept out of the swap file. One
// implementation per OS (process_hardening_linux.cpp, process_hardening_win.cpp).
#pragma once

namespace talvenor {

// Called first thing in main(), before any secret exists. Every step that the system
// refuses (an unprivileged memory-lock limit, a kernel without the call) is skipped
// quietly: the program runs on without it.
void hardenProcess();

} // namespace talvenor
