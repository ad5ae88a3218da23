// The cases of the 32-bit tick counter's arithmetic, in standard types only: the idle lock's
// test, the tick difference's test and the Windows check run under Wine all take this one
// table, so every build is held to the same answers across 2^31 and the wrap at 2^32.
#pragma once

#include <cstdint>

namespace talvenor::reference {

struct TickCase
{
    uint32_t last;      // the counter at the last input
    uint32_t now;       // the counter now
    uint32_t idle;      // the milliseconds between them
    bool locksAtMinute; // whether a minute's idle limit is reached
};

inline constexpr uint32_t kTwoTo31 = 0x80000000u;

inline constexpr TickCase kTickCases[] = {
    {1000u, 60999u, 59999u, false},
    {1000u, 61000u, 60000u, true},
    {10000u, 70000u, 60000u, true},
    {kTwoTo31 - 30000u, kTwoTo31 + 29999u, 59999u, false}, // across 2^31
    {kTwoTo31 - 30000u, kTwoTo31 + 30000u, 60000u, true},
    {kTwoTo31 - 1u, kTwoTo31 + 59999u, 60000u, true},
    {0x7FFFFFFFu - 30000u, 0x7FFFFFFFu + 30000u, 60000u, true},
    {0u - 30000u, 29999u, 59999u, false}, // across 2^32: the counter wrapped to 0
    {0u - 30000u, 30000u, 60000u, true},
    {0u - 1u, 59999u, 60000u, true},
    {0u - 1u, 58000u, 58001u, false},
    {0xFFFFFFFFu, 0xFFFFFFFFu, 0u, false}, // input this very moment
    {5u, 5u, 0u, false},
};

} // namespace talvenor::reference
