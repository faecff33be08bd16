// The compare both pixel passes start from: which alpha bytes are below the
// threshold, sixteen at once.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>

namespace draxl {

// 0xFF in the bytes below threshold. SSE2 compares signed bytes; flipping the
// top bit orders unsigned ones.
inline __m128i BytesBelow(__m128i values, uint8_t threshold)
{
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i limit = _mm_set1_epi8(static_cast<char>(threshold ^ 0x80));
    return _mm_cmplt_epi8(_mm_xor_si128(values, flip), limit);
}

}  // namespace draxl
#endif
