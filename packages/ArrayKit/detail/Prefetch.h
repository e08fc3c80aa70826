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

// The `bytes` bytes 4 KB past `at`, asked for while `at` is worked on: with the stream prefetcher alone a
// core streaming weights or a key-value cache read them well short of a plain read's rate. 8 KB ahead
// measured the same, 2 KB worse.
inline void prefetchAhead(const void* at, std::int64_t bytes)
{
    prefetchLines(static_cast<const char*>(at) + 4096, bytes);
}

} // namespace
} // namespace arraykit::detail
