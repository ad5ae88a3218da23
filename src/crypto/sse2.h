// Whether this build may use SSE2 instructions, decided once for every file that has a
// vector path: TALVENOR_SSE2 is defined (and the SSE2 intrinsics are included) on x86-64
// and on 32-bit x86 builds that target SSE2; elsewhere only the scalar paths are built.
#pragma once

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define TALVENOR_SSE2 1
#endif

// For the small vector helpers that must melt into their loops: a call would pass the
// vectors through memory.
#if defined(__GNUC__) || defined(__clang__)
#define TALVENOR_ALWAYS_INLINE inline __attribute__((always_inline))
#elif defined(_MSC_VER)
#define TALVENOR_ALWAYS_INLINE __forceinline
#else
#define TALVENOR_ALWAYS_INLINE inline
#endif
