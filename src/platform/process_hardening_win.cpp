// Windows: nothing is changed at the start. A process there cannot forbid a debugger of the
// same user or a crash dump from reading it; the program's own wipes (crypto/wipe.h) are
// what keeps its memory clean, and the C runtime's frees are not wiped there.
#include "platform/process_hardening.h"

namespace talvenor {

void hardenProcess() {}

} // namespace talvenor
