// How the program ends at once (three wrong passwords, read-only mode, a window locked for
// good): the process ends without destructors, so what they would tidy is tidied first.
#pragma once

#include "platform/services.h"

namespace talvenor {

// Ends the program through inner after removing the lock files of the data files still
// open, so no stale empty "dovex.ldb" stays beside the data file after any orderly end.
class LockReleasingEnder final : public ProgramEnder
{
public:
    explicit LockReleasingEnder(ProgramEnder& inner) : m_inner(inner) {}
    void endNow() override;

private:
    ProgramEnder& m_inner;
};

} // namespace talvenor
