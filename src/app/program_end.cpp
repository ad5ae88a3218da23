// The program's immediate end with its lock files removed first.
#include "app/program_end.h"

#include "store/database.h"

namespace talvenor {

void LockReleasingEnder::endNow()
{
    removeLockFilesForExit();
    m_inner.endNow();
}

} // namespace talvenor
