#pragma once
// Inside BlockQuant's instruction-set builds: a q4_K or q5_K block's packed scales in a vector. Internal
// linkage, so that each build keeps its own copy compiled for its own instruction set.
#include <immintrin.h>

#include <cstdint>

namespace arraykit::detail {
namespace {

// The eight six-bit scales (bytes 0-7) and minimums (bytes 8-15) from the twelve packed bytes at p (16
// bytes are read): the first four of each sit in the low six bits of bytes 0-3 and 4-7, the last four in the
// nibbles of bytes 8-11 with their top two bits in the top bits of bytes 0-3 (scales) and 4-7 (minimums).
// In registers: built from memory through scalar stores, the vector load that followed waited for them.
inline __m128i scalesAndMins(const std::uint8_t* p)
{
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i parts = _mm_shuffle_epi32(u, _MM_SHUFFLE(2, 1, 2, 0)); // words 0, 2, 1, 2
    const __m128i tops = _mm_shuffle_epi32(u, _MM_SHUFFLE(1, 1, 0, 0)); // words 0, 0, 1, 1
    const __m128i low = _mm_and_si128(_mm_srlv_epi32(parts, _mm_setr_epi32(0, 0, 0, 4)),
        _mm_setr_epi32(0x3f3f3f3f, 0x0f0f0f0f, 0x3f3f3f3f, 0x0f0f0f0f));
    return _mm_or_si128(low, _mm_and_si128(_mm_srli_epi32(tops, 2), _mm_setr_epi32(0, 0x30303030, 0, 0x30303030)));
}

} // namespace
} // namespace arraykit::detail
