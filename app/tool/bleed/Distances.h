// The distances Bleed works out: each hidden pixel's ring, and the lanes
// that read them eight at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace draxl::bleed {

// A hidden pixel's ring is its chessboard distance to the nearest visible
// pixel: ring k grows from ring k - 1 through the 8-neighbours. Distances
// stop at kFar, which no pixel of an image (at most 65535 wide or high) can
// reach, and which the border around the image holds.
constexpr uint16_t kFar = 0xFFFF;
constexpr size_t kRings = size_t{kFar} + 1;

#if defined(__SSE2__)
constexpr int32_t kLanes = 8;

inline __m128i Load(const uint16_t* at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

inline void Store(uint16_t* at, __m128i values)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), values);
}

// Whether all eight distances are 0: visible pixels.
inline bool AllVisible(__m128i distances)
{
    return _mm_movemask_epi8(_mm_cmpeq_epi16(distances, _mm_setzero_si128())) == 0xFFFF;
}
#else
constexpr int32_t kLanes = 1;
#endif

}  // namespace draxl::bleed
