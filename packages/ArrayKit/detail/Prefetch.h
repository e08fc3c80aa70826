#pragma once
#include <cstdint>

// Internal linkage, as in the instruction-set builds' other shared headers: each build keeps its own copy.
namespace arraykit::detail {
namespace {

// Asks for the cache lines of [from, from + bytes) into the first-level cache. In assembly: with
// _mm_prefetch, GCC 12 left no prefetch at all in one of the kernels (not one in the object file). A
// prefetch never faults, so the range may run past the end of a buffer.
inline void prefetchLines(const void* from, std::int64_t bytes)
{
    const char* p = static_cast<const char*>(from);
    for (std::int64_t b = 0; b < bytes; b += 64)
        __asm__ volatile("prefetcht0 %0" : : "m"(p[b]));
}

} // namespace
} // namespace arraykit::detail
