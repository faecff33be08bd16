/*
 * Updates an Adler-32 checksum with more bytes. It keeps two sums modulo 65521 and cuts the input
 * into runs of at most kMaxRun bytes, reducing both sums after each run. Within a run, whole
 * 16-byte blocks go through AddBlocks, which uses SSE2 when available and otherwise adds byte by
 * byte; the remaining bytes go through AddScalar.
 */
#include "png/codec/Adler32.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace draxl {

namespace {

constexpr uint32_t kBase = 65521;
// Most bytes the sums may take before they are reduced without overflowing.
constexpr size_t kMaxRun = 5552;

// Adds each byte to s1 and each new s1 to s2 with no reduction, so the caller must keep the run
// short enough.
void AddScalar(uint32_t& s1, uint32_t& s2, const uint8_t* data, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        s1 += data[i];
        s2 += s1;
    }
}

#if defined(__SSE2__)
uint32_t SumLanes(__m128i v)
{
    // Adds the swapped 64-bit halves, then adjacent lanes, so lane 0 ends up holding the total of
    // all four lanes.
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

// Blocks of 16 bytes: s1 grows by their sum, s2 by 16 times s1 before each
// block plus the block's bytes weighted 16 down to 1.
void AddBlocks(uint32_t& s1, uint32_t& s2, const uint8_t* data, size_t blocks)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i weightsLow = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i weightsHigh = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    __m128i sums = zero, sumsBefore = zero, weighted = zero;
    for (size_t k = 0; k < blocks; ++k, data += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
        sumsBefore = _mm_add_epi32(sumsBefore, sums);
        // Comparing against zero gives the byte sum of each 8-byte half in its own 64-bit lane.
        sums = _mm_add_epi32(sums, _mm_sad_epu8(bytes, zero));
        weighted =
            _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), weightsLow));
        weighted =
            _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), weightsHigh));
    }
    // The new s2 is built in 64 bits and reduced here; s1 is left for the caller to reduce.
    const uint64_t newS2 =
        s2 + uint64_t{16} * blocks * s1 + uint64_t{16} * SumLanes(sumsBefore) + SumLanes(weighted);
    s1 += SumLanes(sums);
    s2 = static_cast<uint32_t>(newS2 % kBase);
}
#else
void AddBlocks(uint32_t& s1, uint32_t& s2, const uint8_t* data, size_t blocks)
{
    AddScalar(s1, s2, data, blocks * 16);
}
#endif

}  // namespace

uint32_t UpdateAdler32(uint32_t adler, const uint8_t* data, size_t size)
{
    // The low 16 bits hold s1 and the high 16 bits hold s2; for example, adler 1 gives s1 = 1 and
    // s2 = 0.
    uint32_t s1 = adler & 0xFFFF;
    uint32_t s2 = adler >> 16;
    while (size > 0) {
        // For example, 6000 bytes give a run of 5552 (347 blocks), then a run of 448 (28 blocks).
        const size_t run = std::min(size, kMaxRun);
        const size_t blocks = run / 16;
        AddBlocks(s1, s2, data, blocks);
        AddScalar(s1, s2, data + blocks * 16, run - blocks * 16);
        s1 %= kBase;
        s2 %= kBase;
        data += run;
        size -= run;
    }
    return (s2 << 16) | s1;
}

}  // namespace draxl
