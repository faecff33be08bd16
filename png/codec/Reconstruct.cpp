#include "png/codec/Reconstruct.h"

#include <cstring>

#include "png/codec/RowGeometry.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace draxl {

namespace {

// Each filter works on the data bytes x[0..n) with the prior row p; the
// pixel distance is a template argument for the common sizes so the loops
// keep it in a register, or 0 to use the run-time step.
template <int Fixed>
struct Filters {
    static void Sub(uint8_t* x, int32_t n, int32_t step)
    {
        const int32_t d = Fixed != 0 ? Fixed : step;
        for (int32_t i = d; i < n; ++i) x[i] = static_cast<uint8_t>(x[i] + x[i - d]);
    }

    static void Average(uint8_t* x, const uint8_t* p, int32_t n, int32_t step)
    {
        const int32_t d = Fixed != 0 ? Fixed : step;
        const int32_t head = d < n ? d : n;
        for (int32_t i = 0; i < head; ++i) x[i] = static_cast<uint8_t>(x[i] + (p[i] >> 1));
        for (int32_t i = d; i < n; ++i)
            x[i] = static_cast<uint8_t>(x[i] + ((x[i - d] + p[i]) >> 1));
    }

    // On the first pixel left and above-left are 0, so Paeth predicts above.
    static void Paeth(uint8_t* x, const uint8_t* p, int32_t n, int32_t step)
    {
        const int32_t d = Fixed != 0 ? Fixed : step;
        const int32_t head = d < n ? d : n;
        for (int32_t i = 0; i < head; ++i) x[i] = static_cast<uint8_t>(x[i] + p[i]);
        for (int32_t i = d; i < n; ++i)
            x[i] = static_cast<uint8_t>(x[i] + PaethPredictor(x[i - d], p[i], p[i - d]));
    }

    // Two consecutive Paeth rows, byte by byte side by side: the second row
    // depends on the first only through bytes already done, so the two
    // chains of left neighbours run in parallel. Other filters: no pair form.
    static bool PairOf(uint8_t filter, uint8_t* x0, uint8_t* x1, const uint8_t* p, int32_t n,
                       int32_t step)
    {
        if (filter != 4) return false;
        const int32_t d = Fixed != 0 ? Fixed : step;
        const int32_t head = d < n ? d : n;
        for (int32_t i = 0; i < head; ++i) {
            x0[i] = static_cast<uint8_t>(x0[i] + p[i]);
            x1[i] = static_cast<uint8_t>(x1[i] + x0[i]);
        }
        for (int32_t i = d; i < n; ++i) {
            x0[i] = static_cast<uint8_t>(x0[i] + PaethPredictor(x0[i - d], p[i], p[i - d]));
            x1[i] = static_cast<uint8_t>(x1[i] + PaethPredictor(x1[i - d], x0[i], x0[i - d]));
        }
        return true;
    }
};

#if defined(__SSE2__)
// Whole pixels of 3 to 8 bytes at a time, each byte in a 16-bit lane: the
// filters run along the row pixel by pixel, but the bytes of one pixel are
// independent of each other.
template <int Bpp>
struct PixelFilters {
    // Pixels of 3 and 6 bytes are read as 4 and 8 wherever the row has the
    // room (one load instead of several); the lanes past the pixel are unused.
    static constexpr int32_t kWide = Bpp <= 4 ? 4 : 8;

    // Loads and byte gathers stay in registers: bytes pieced together in
    // memory would stall the load that reads them back.
    static uint64_t Wide(const uint8_t* p)
    {
        if constexpr (kWide == 4) {
            uint32_t bits;
            std::memcpy(&bits, p, 4);
            return bits;
        } else {
            uint64_t bits;
            std::memcpy(&bits, p, 8);
            return bits;
        }
    }
    static uint64_t Exact(const uint8_t* p)
    {
        uint64_t bits = 0;
        for (int k = 0; k < Bpp; ++k) bits |= uint64_t{p[k]} << (8 * k);
        return bits;
    }
    static __m128i Load(const uint8_t* p, bool roomy)
    {
        const uint64_t bits = kWide == Bpp || roomy ? Wide(p) : Exact(p);
        return _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<int64_t>(bits)),
                                 _mm_setzero_si128());
    }
    static void Store(uint8_t* p, __m128i lanes)
    {
        const __m128i bytes = _mm_packus_epi16(lanes, lanes);
        if constexpr (Bpp <= 4) {
            const auto bits = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
            std::memcpy(p, &bits, Bpp);
        } else {
            const auto bits = static_cast<uint64_t>(_mm_cvtsi128_si64(bytes));
            std::memcpy(p, &bits, Bpp);
        }
    }
    static __m128i Wrap(__m128i lanes) { return _mm_and_si128(lanes, _mm_set1_epi16(0xFF)); }
    static __m128i Abs(__m128i v)
    {
        return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
    }
    static __m128i Select(__m128i mask, __m128i yes, __m128i no)
    {
        return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
    }

    // One pixel of each filter from its raw bytes and its left (a), above (b)
    // and above-left (c) neighbours.
    static __m128i SubStep(__m128i raw, __m128i a, __m128i, __m128i)
    {
        return Wrap(_mm_add_epi16(raw, a));
    }

    static __m128i AverageStep(__m128i raw, __m128i a, __m128i b, __m128i)
    {
        return Wrap(_mm_add_epi16(raw, _mm_srli_epi16(_mm_add_epi16(a, b), 1)));
    }

    // pa = |b - c|, pb = |a - c|, pc = |a + b - 2c|; the smallest wins, ties
    // going to a, then b. Only pb, pc and the choices depend on the pixel
    // just reconstructed, which keeps the chain from one pixel to the next short.
    static __m128i PaethStep(__m128i raw, __m128i a, __m128i b, __m128i c)
    {
        const __m128i bc = _mm_sub_epi16(b, c);
        const __m128i pa = Abs(bc);
        const __m128i ac = _mm_sub_epi16(a, c);
        const __m128i pb = Abs(ac);
        const __m128i pc = Abs(_mm_add_epi16(bc, ac));
        const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i orC = Select(_mm_cmpgt_epi16(pb, pc), c, b);
        return Wrap(Select(notA, _mm_add_epi16(raw, orC), _mm_add_epi16(raw, a)));
    }

    using Step = __m128i (*)(__m128i, __m128i, __m128i, __m128i);

    template <Step F>
    static void Row(uint8_t* x, const uint8_t* p, int32_t n)
    {
        __m128i a = _mm_setzero_si128(), c = a;
        for (int32_t i = 0; i + Bpp <= n; i += Bpp) {
            const bool roomy = i + kWide <= n;
            const __m128i b = Load(p + i, roomy);
            a = F(Load(x + i, roomy), a, b, c);
            Store(x + i, a);
            c = b;
        }
    }

    // Two consecutive rows of the same filter side by side: the second row's
    // pixel above is the first row's pixel just made, so the two chains of
    // left neighbours run in parallel.
    template <Step F>
    static void Pair(uint8_t* x0, uint8_t* x1, const uint8_t* p, int32_t n)
    {
        __m128i a0 = _mm_setzero_si128(), c0 = a0, a1 = a0, c1 = a0;
        for (int32_t i = 0; i + Bpp <= n; i += Bpp) {
            const bool roomy = i + kWide <= n;
            const __m128i b0 = Load(p + i, roomy);
            a0 = F(Load(x0 + i, roomy), a0, b0, c0);
            Store(x0 + i, a0);
            c0 = b0;
            a1 = F(Load(x1 + i, roomy), a1, a0, c1);
            Store(x1 + i, a1);
            c1 = a0;
        }
    }

    static void Sub(uint8_t* x, int32_t n, int32_t) { Row<SubStep>(x, x, n); }
    static void Average(uint8_t* x, const uint8_t* p, int32_t n, int32_t)
    {
        Row<AverageStep>(x, p, n);
    }
    static void Paeth(uint8_t* x, const uint8_t* p, int32_t n, int32_t) { Row<PaethStep>(x, p, n); }

    static bool PairOf(uint8_t filter, uint8_t* x0, uint8_t* x1, const uint8_t* p, int32_t n,
                       int32_t)
    {
        switch (filter) {
            case 1:
                Pair<SubStep>(x0, x1, x0, n);
                return true;
            case 3:
                Pair<AverageStep>(x0, x1, p, n);
                return true;
            case 4:
                Pair<PaethStep>(x0, x1, p, n);
                return true;
            default:
                return false;
        }
    }
};
#endif

void Up(uint8_t* x, const uint8_t* p, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) x[i] = static_cast<uint8_t>(x[i] + p[i]);
}

template <class F>
void Reconstruct(uint8_t filter, uint8_t* x, const uint8_t* p, int32_t n, int32_t step)
{
    switch (filter) {
        case 1:
            F::Sub(x, n, step);
            break;
        case 2:
            Up(x, p, n);
            break;
        case 3:
            F::Average(x, p, n, step);
            break;
        case 4:
            F::Paeth(x, p, n, step);
            break;
        default:
            break;  // None, and unknown types are stored as read
    }
}

#if defined(__SSE2__)
template <int Bpp>
using WidePixels = PixelFilters<Bpp>;
#else
template <int Bpp>
using WidePixels = Filters<Bpp>;
#endif

// Two consecutive rows of the same filter at once, where a pair form exists.
bool ReconstructPair(uint8_t filter, uint8_t* x0, uint8_t* x1, const uint8_t* p, int32_t n,
                     int32_t step)
{
    switch (step) {
        case 1:
            return Filters<1>::PairOf(filter, x0, x1, p, n, 1);
        case 3:
            return WidePixels<3>::PairOf(filter, x0, x1, p, n, 3);
        case 4:
            return WidePixels<4>::PairOf(filter, x0, x1, p, n, 4);
        case 6:
            return WidePixels<6>::PairOf(filter, x0, x1, p, n, 6);
        case 8:
            return WidePixels<8>::PairOf(filter, x0, x1, p, n, 8);
        default:
            return false;
    }
}

}  // namespace

// Rows of whole pixels of 3 to 8 bytes (8-bit RGB and RGBA, 16-bit formats)
// take the pixel-wide forms; the row length is a whole number of pixels there.
void ReconstructLine(uint8_t* row, const uint8_t* prior, int32_t lineBytes, int32_t filterStep)
{
    uint8_t* x = row + 1;
    const uint8_t* p = prior + 1;
    const uint8_t filter = row[0];
    switch (filterStep) {
        case 1:
            Reconstruct<Filters<1>>(filter, x, p, lineBytes, 1);
            break;
        case 2:
            Reconstruct<Filters<2>>(filter, x, p, lineBytes, 2);
            break;
        case 3:
            Reconstruct<WidePixels<3>>(filter, x, p, lineBytes, 3);
            break;
        case 4:
            Reconstruct<WidePixels<4>>(filter, x, p, lineBytes, 4);
            break;
        case 6:
            Reconstruct<WidePixels<6>>(filter, x, p, lineBytes, 6);
            break;
        case 8:
            Reconstruct<WidePixels<8>>(filter, x, p, lineBytes, 8);
            break;
        default:
            Reconstruct<Filters<0>>(filter, x, p, lineBytes, filterStep);
            break;
    }
}

void ReconstructLines(uint8_t* rows, int64_t count, const uint8_t* prior, int32_t lineBytes,
                      int32_t filterStep)
{
    const int64_t rowBytes = int64_t{lineBytes} + 1;
    const uint8_t* above = prior;
    for (int64_t i = 0; i < count;) {
        uint8_t* row = rows + i * rowBytes;
        uint8_t* next = row + rowBytes;
        if (i + 1 < count && row[0] == next[0] &&
            ReconstructPair(row[0], row + 1, next + 1, above + 1, lineBytes, filterStep)) {
            above = next;
            i += 2;
            continue;
        }
        ReconstructLine(row, above, lineBytes, filterStep);
        above = row;
        ++i;
    }
}

}  // namespace draxl
