// What every fuzz target shares: a failed invariant aborts, which libFuzzer reports as a
// crash with the input that caused it.
#pragma once

#include <cstdlib>

namespace talvenor::fuzz {

inline void require(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace talvenor::fuzz
