#include "png/codec/PaethRowsAvx2.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#endif

namespace draxl {

#if defined(__x86_64__)
namespace {

#define DRAXL_AVX2 __attribute__((target("avx2")))

// The rows run in groups of four, the groups in the 128-bit halves of one
// or two registers, a pixel of each row in a 4-byte lane. Within a group each
// row is one pixel behind the row above it, so the pixels above and
// above-left of a lane were made by the lane before it one and two steps
// earlier; each group runs kGroupLag pixels behind the group above, so the
// pixels above its first row are already in memory. Every move of pixels
// between lanes then stays within a half, and the two registers' chains of
// left neighbours run side by side.
constexpr int32_t kBpp = 4;
constexpr int32_t kGroupLag = 11;  // 3 mod 4: the pixels above a group were stored by one store
constexpr int32_t kLanes = 8;

// Row r makes its pixel t - Lag(r) at step t.
constexpr int32_t Lag(int32_t r)
{
    return r / 4 * kGroupLag + r % 4;
}

// The rows a run reads, a register's worth or two; the first count of them
// are the Paeth rows it reconstructs. Lanes of the rows past them work on
// whatever those rows hold and store nothing: no lane reads a lane below it.
struct Rows {
    int32_t lanes;
    int32_t count;
    uint8_t* x;
    int64_t rowBytes;
    const uint8_t* p;
    int32_t width;

    uint8_t* Pixel(int32_t r, int32_t column) const
    {
        return x + r * rowBytes + int64_t{column} * kBpp;
    }
    const uint8_t* Above(int32_t r, int32_t column) const
    {
        return r == 0 ? p + int64_t{column} * kBpp : Pixel(r - 1, column);
    }
};

uint32_t LoadPixel(const uint8_t* at)
{
    uint32_t pixel;
    std::memcpy(&pixel, at, kBpp);
    return pixel;
}

DRAXL_AVX2 __m256i AbsDiff(__m256i x, __m256i y)
{
    return _mm256_or_si256(_mm256_subs_epu8(x, y), _mm256_subs_epu8(y, x));
}

DRAXL_AVX2 __m256i AtMost(__m256i x, __m256i y)
{
    return _mm256_cmpeq_epi8(_mm256_min_epu8(x, y), x);
}

// The byte-wise Paeth choice of the SSE runs: where a - c and b - c have the
// same sign pc = pa + pb, and a wins if pa <= pb, else b; otherwise
// pc = |pa - pb|, and a wins if 2 pa <= pb, b if 2 pb <= pa, c if neither.
DRAXL_AVX2 __m256i PaethPredict(__m256i a, __m256i b, __m256i c)
{
    const __m256i pa = AbsDiff(b, c);
    const __m256i pb = AbsDiff(a, c);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i aBelowC = _mm256_cmpeq_epi8(_mm256_subs_epu8(c, a), zero);
    const __m256i bBelowC = _mm256_cmpeq_epi8(_mm256_subs_epu8(c, b), zero);
    const __m256i sameSign = _mm256_cmpeq_epi8(aBelowC, bBelowC);
    const __m256i useA = _mm256_blendv_epi8(AtMost(_mm256_adds_epu8(pa, pa), pb), AtMost(pa, pb),
                                            sameSign);
    const __m256i useB = _mm256_or_si256(sameSign, AtMost(_mm256_adds_epu8(pb, pb), pa));
    return _mm256_blendv_epi8(_mm256_blendv_epi8(c, b, useB), a, useA);
}

DRAXL_AVX2 __m256i LoadLanes(const uint32_t (&lanes)[kLanes])
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
}

// The steps where some lanes have no pixel (the first and last kMostLag),
// one at a time, every lane's neighbours read from memory; lanes without a
// pixel work on zeros and store nothing.
DRAXL_AVX2 void EdgeStep(const Rows& rows, int32_t t)
{
    for (int32_t first = 0; first < rows.lanes; first += kLanes) {
        alignas(32) uint32_t raw[kLanes] = {}, a[kLanes] = {}, b[kLanes] = {}, c[kLanes] = {};
        for (int32_t lane = 0; lane < kLanes; ++lane) {
            const int32_t r = first + lane, column = t - Lag(r);
            if (r >= rows.count || column < 0 || column >= rows.width) continue;
            raw[lane] = LoadPixel(rows.Pixel(r, column));
            b[lane] = LoadPixel(rows.Above(r, column));
            if (column == 0) continue;
            a[lane] = LoadPixel(rows.Pixel(r, column - 1));
            c[lane] = LoadPixel(rows.Above(r, column - 1));
        }
        alignas(32) uint32_t made[kLanes];
        _mm256_store_si256(reinterpret_cast<__m256i*>(made),
                           _mm256_add_epi8(LoadLanes(raw), PaethPredict(LoadLanes(a), LoadLanes(b),
                                                                         LoadLanes(c))));
        for (int32_t lane = 0; lane < kLanes; ++lane) {
            const int32_t r = first + lane, column = t - Lag(r);
            if (r < rows.count && column >= 0 && column < rows.width)
                std::memcpy(rows.Pixel(r, column), &made[lane], kBpp);
        }
    }
}

// 4 x 4 pixels within each half: the four pixels of four rows become a
// step's pixels of the four rows, and back.
DRAXL_AVX2 void Transpose(__m256i (&v)[4])
{
    const __m256i low01 = _mm256_unpacklo_epi32(v[0], v[1]);
    const __m256i low23 = _mm256_unpacklo_epi32(v[2], v[3]);
    const __m256i high01 = _mm256_unpackhi_epi32(v[0], v[1]);
    const __m256i high23 = _mm256_unpackhi_epi32(v[2], v[3]);
    v[0] = _mm256_unpacklo_epi64(low01, low23);
    v[1] = _mm256_unpackhi_epi64(low01, low23);
    v[2] = _mm256_unpacklo_epi64(high01, high23);
    v[3] = _mm256_unpackhi_epi64(high01, high23);
}

DRAXL_AVX2 __m256i LoadPair(const uint8_t* low, const uint8_t* high)
{
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(high),
                               reinterpret_cast<const __m128i*>(low));
}

// What one register's lanes made in the last step and the pixels above them.
struct Lanes {
    __m256i left, aboveLeft;
};

// The register's state before step t, read from memory.
DRAXL_AVX2 Lanes LanesBefore(const Rows& rows, int32_t first, int32_t t)
{
    alignas(32) uint32_t left[kLanes] = {}, aboveLeft[kLanes] = {};
    for (int32_t lane = 0; lane < kLanes; ++lane) {
        const int32_t r = first + lane, column = t - Lag(r) - 1;
        if (column < 0) continue;
        left[lane] = LoadPixel(rows.Pixel(r, column));
        aboveLeft[lane] = LoadPixel(rows.Above(r, column));
    }
    return {LoadLanes(left), LoadLanes(aboveLeft)};
}

// Steps t to t + 3 of the register whose lanes are rows first to first + 7,
// where every lane has its pixels: one 16-byte load and store per row.
DRAXL_AVX2 void FourSteps(const Rows& rows, int32_t first, int32_t t, Lanes& lanes)
{
    const int32_t upper = first, lower = first + 4;
    __m256i v[4];
    for (int32_t k = 0; k < 4; ++k)
        v[k] = LoadPair(rows.Pixel(upper + k, t - Lag(upper + k)),
                        rows.Pixel(lower + k, t - Lag(lower + k)));
    Transpose(v);
    // Pixel j of each half is above the half's first lane at step t + j.
    __m256i above = LoadPair(rows.Above(upper, t - Lag(upper)), rows.Above(lower, t - Lag(lower)));
    for (int32_t j = 0; j < 4; ++j) {
        const __m256i b = _mm256_blend_epi32(_mm256_slli_si256(lanes.left, kBpp), above, 0x11);
        above = _mm256_srli_si256(above, kBpp);
        v[j] = _mm256_add_epi8(v[j], PaethPredict(lanes.left, b, lanes.aboveLeft));
        lanes = {v[j], b};
    }
    Transpose(v);
    for (int32_t k = 0; k < 4; ++k) {
        if (upper + k < rows.count)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(rows.Pixel(upper + k, t - Lag(upper + k))),
                             _mm256_castsi256_si128(v[k]));
        if (lower + k < rows.count)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(rows.Pixel(lower + k, t - Lag(lower + k))),
                             _mm256_extracti128_si256(v[k], 1));
    }
}

// Steps before the last lane's first pixel.
constexpr int32_t MostLag(int32_t lanes)
{
    return Lag(lanes - 1);
}

template <int32_t Registers>
DRAXL_AVX2 void Run(const Rows& rows)
{
    // Steps where every lane has a pixel, in whole blocks of four.
    const int32_t start = MostLag(rows.lanes);
    const int32_t end = start + (rows.width - start) / 4 * 4;
    for (int32_t t = 0; t < start; ++t) EdgeStep(rows, t);
    Lanes lanes[Registers];
    for (int32_t i = 0; i < Registers; ++i) lanes[i] = LanesBefore(rows, i * kLanes, start);
    for (int32_t t = start; t < end; t += 4)
        for (int32_t i = 0; i < Registers; ++i) FourSteps(rows, i * kLanes, t, lanes[i]);
    for (int32_t t = end; t < rows.width + start; ++t) EdgeStep(rows, t);
}

}  // namespace

int32_t ReconstructPaethRowsAvx2(uint8_t* x, int64_t rowBytes, const uint8_t* p, int32_t n,
                                 int32_t count, int64_t available)
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    // Two Paeth rows go as fast as a pair; rows too short for a block of
    // whole steps gain nothing.
    constexpr int32_t kFewest = 3;
    const int32_t lanes = count > kLanes && available >= 2 * kLanes ? 2 * kLanes
                          : available >= kLanes                     ? kLanes
                                                                    : 0;
    const Rows rows{lanes, std::min(count, lanes), x, rowBytes, p, n / kBpp};
    if (!avx2 || lanes == 0 || rows.count < kFewest || rows.width < MostLag(lanes) + 4) return 0;
    if (lanes == kLanes)
        Run<1>(rows);
    else
        Run<2>(rows);
    return rows.count;
}

#else

int32_t ReconstructPaethRowsAvx2(uint8_t*, int64_t, const uint8_t*, int32_t, int32_t, int64_t)
{
    return 0;
}

#endif

}  // namespace draxl
