#include "png/codec/Reconstruct.h"

#include <algorithm>
#include <cstring>

#include "png/codec/PaethRowsAvx2.h"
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

    static void Sub(uint8_t* x, int32_t n, int32_t)
    {
        if constexpr (Bpp == 4 || Bpp == 8)
            RunningSum(x, n);
        else
            Row<SubStep>(x, x, n);
    }

    // Sub of 4- and 8-byte pixels, 16 bytes at a time: each block's pixels
    // sum up in one or two shifted adds, then take the last pixel before the
    // block. The chain from block to block is one add and one shuffle long.
    static void RunningSum(uint8_t* x, int32_t n)
    {
        __m128i last = _mm_setzero_si128();
        int32_t i = 0;
        for (; i + 16 <= n; i += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
            if constexpr (Bpp == 4) v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
            v = _mm_add_epi8(_mm_add_epi8(v, _mm_slli_si128(v, 8)), last);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(x + i), v);
            last = Bpp == 4 ? _mm_shuffle_epi32(v, 0xFF) : _mm_unpackhi_epi64(v, v);
        }
        for (i = std::max(i, Bpp); i < n; ++i) x[i] = static_cast<uint8_t>(x[i] + x[i - Bpp]);
    }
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
                if constexpr (Bpp == 4 || Bpp == 8) return false;  // the running sum is faster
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

// Several consecutive rows at once. One register holds a pixel of each row
// in a lane of its own, each row one pixel behind the row above it: the
// pixels above and above-left of a lane were made in the lane before it one
// and two steps earlier, so the chains of left neighbours of all rows run
// side by side. The filters work on bytes; each lane takes its row's.
struct AverageBytes {
    // floor((a + b) / 2): the byte average rounds up where a + b is odd.
    static __m128i Predict(__m128i a, __m128i b, __m128i)
    {
        const __m128i odd = _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1));
        return _mm_sub_epi8(_mm_avg_epu8(a, b), odd);
    }
};

struct PaethBytes {
    // With pa = |b - c| and pb = |a - c|, pc = |(a - c) + (b - c)| is
    // pa + pb where a - c and b - c have the same sign, and then a wins if
    // pa <= pb, else b. Otherwise pc = |pa - pb|: a wins if 2 pa <= pb, b if
    // 2 pb <= pa, c if neither. Doubling saturates only where it cannot
    // change a choice: pb = 255 with opposite signs needs a byte beyond 0..255.
    static __m128i Predict(__m128i a, __m128i b, __m128i c)
    {
        const __m128i pa = AbsDiff(b, c);
        const __m128i pb = AbsDiff(a, c);
        const __m128i zero = _mm_setzero_si128();
        const __m128i aBelowC = _mm_cmpeq_epi8(_mm_subs_epu8(c, a), zero);
        const __m128i bBelowC = _mm_cmpeq_epi8(_mm_subs_epu8(c, b), zero);
        const __m128i sameSign = _mm_cmpeq_epi8(aBelowC, bBelowC);
        const __m128i useA = Select(sameSign, AtMost(pa, pb), AtMost(_mm_adds_epu8(pa, pa), pb));
        const __m128i useB = _mm_or_si128(sameSign, AtMost(_mm_adds_epu8(pb, pb), pa));
        return Select(useA, a, Select(useB, b, c));
    }

private:
    static __m128i AbsDiff(__m128i x, __m128i y)
    {
        return _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x));
    }
    static __m128i AtMost(__m128i x, __m128i y) { return _mm_cmpeq_epi8(_mm_min_epu8(x, y), x); }
    static __m128i Select(__m128i mask, __m128i yes, __m128i no)
    {
        return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
    }
};

// The predictor of each lane, chosen by masks of the lanes whose row has
// that filter; lanes of None and unknown types predict zero.
struct LaneFilters {
    __m128i sub, up, average, paeth;

    __m128i Predict(__m128i a, __m128i b, __m128i c) const
    {
        const __m128i left = _mm_or_si128(_mm_and_si128(sub, a), _mm_and_si128(up, b));
        const __m128i mean = _mm_and_si128(average, AverageBytes::Predict(a, b, c));
        return _mm_or_si128(_mm_or_si128(left, mean),
                            _mm_and_si128(paeth, PaethBytes::Predict(a, b, c)));
    }
};

// Rows a skewed run takes: a register's worth of lanes of 1, 2 or 4 bytes.
// Wider pixels gain nothing over the pixel-wide pairs.
constexpr int32_t SkewedRowCount(int32_t bytesPerPixel)
{
    return bytesPerPixel == 3 ? 4 : 16 / bytesPerPixel;
}

// The filter type bytes stand in front of each row's data.
LaneFilters LaneFiltersOf(const uint8_t* types, int64_t rowBytes, int32_t count, int32_t laneBytes)
{
    alignas(16) uint8_t masks[4][16] = {};
    for (int32_t lane = 0; lane < count; ++lane) {
        const uint8_t type = types[lane * rowBytes];
        if (type >= 1 && type <= 4)
            std::memset(masks[type - 1] + lane * laneBytes, 0xFF, laneBytes);
    }
    auto load = [&](int i) { return _mm_load_si128(reinterpret_cast<const __m128i*>(masks[i])); };
    return {load(0), load(1), load(2), load(3)};
}

// Pixels of 1 to 4 bytes in lanes of 1, 2 or 4 bytes; a pixel of 3 bytes
// leaves the rest of its lane at zero. Predictor is PaethBytes where every
// row is Paeth, the commonest run, else LaneFilters.
template <int Bpp, class Predictor>
class SkewedRows {
public:
    static constexpr int32_t kLaneBytes = Bpp == 3 ? 4 : Bpp;
    static constexpr int32_t kRows = SkewedRowCount(Bpp);

    // count rows, 2 to kRows: lanes past them work on zeros and store
    // nothing. At step t lane k works on pixel t - k. Only the first and last
    // steps have lanes without a pixel.
    static void Run(uint8_t* x, int64_t rowBytes, const uint8_t* p, int32_t n, int32_t count,
                    const Predictor& predictor)
    {
        Runner run({x, rowBytes, p, n / Bpp, count, predictor});
        run.To(run.steps);
    }

    // Twice kRows rows: the second group's first row lies below the first
    // group's last, which it reads as its prior row some steps behind. The
    // two groups' chains are independent, so the processor overlaps them.
    static void RunTwoGroups(uint8_t* x, int64_t rowBytes, const uint8_t* p, int32_t n,
                             const Predictor& first, const Predictor& second)
    {
        // Steps the second group stays behind the first beyond what it
        // needs, so that it reads pixels no longer waiting to be stored.
        constexpr int32_t kLag = 16;
        Runner upper({x, rowBytes, p, n / Bpp, kRows, first});
        Runner lower(
            {x + kRows * rowBytes, rowBytes, x + (kRows - 1) * rowBytes, n / Bpp, kRows, second});
        while (lower.t < lower.steps) {
            upper.To(std::min(upper.t + kRows, upper.steps));
            // Pixel u of the upper group's last row is made at its step
            // u + kRows - 1.
            const int32_t ready =
                upper.t == upper.steps ? lower.steps : upper.t - (kRows - 1) - kLag;
            lower.To(std::max(lower.t, ready));
        }
    }

private:
    struct Rows {
        uint8_t* x;
        int64_t rowBytes;
        const uint8_t* p;
        int32_t width;
        int32_t count;
        Predictor predictor;

        uint8_t* At(int32_t lane, int32_t t) const
        {
            return x + lane * rowBytes + static_cast<int64_t>(t - lane) * Bpp;
        }
        bool HasPixel(int32_t lane, int32_t t) const { return t - lane >= 0 && t - lane < width; }
    };

    // What the lanes made in the last step and the pixels above them then.
    struct Lanes {
        __m128i left = _mm_setzero_si128();
        __m128i aboveLeft = _mm_setzero_si128();
    };

    // A run of steps that can stop and go on.
    struct Runner {
        explicit Runner(const Rows& rows) : rows(rows), steps(rows.width + rows.count - 1) {}

        // Runs the steps up to end. The lanes' state lives in a local while
        // it runs: stores of bytes could alias members, which would then be
        // read back each step.
        void To(int32_t end)
        {
            Lanes state = lanes;
            for (; t < std::min(kRows - 1, end); ++t) Step<true>(rows, t, state);
            if constexpr (kFourPixelRows)
                if (rows.count == kRows)
                    for (; t + kRows <= std::min(end, rows.width); t += kRows)
                        FourSteps(rows, t, state);
            for (; t < std::min(end, rows.width); ++t) Step<false>(rows, t, state);
            for (; t < end; ++t) Step<true>(rows, t, state);
            lanes = state;
        }

        const Rows rows;
        const int32_t steps;
        int32_t t = 0;
        Lanes lanes;
    };

    // Lanes before their first pixel make zeros, the left and above-left
    // neighbours of a row's first pixel; lanes past their last make nothing
    // that a lane still at work reads.
    template <bool AtEdge>
    static void Step(const Rows& rows, int32_t t, Lanes& lanes)
    {
        // The pixels above: lane k takes what lane k - 1 made one step ago;
        // lane 0 reads the prior row.
        const uint64_t priorPixel =
            !AtEdge || t < rows.width ? LoadPixel(rows.p + int64_t{t} * Bpp) : 0;
        const __m128i b = _mm_or_si128(_mm_slli_si128(lanes.left, kLaneBytes),
                                       _mm_cvtsi64_si128(static_cast<int64_t>(priorPixel)));
        const __m128i raw =
            _mm_unpacklo_epi64(Gather<AtEdge>(rows, t, 0), Gather<AtEdge>(rows, t, kLanesPerHalf));
        __m128i made = _mm_add_epi8(raw, rows.predictor.Predict(lanes.left, b, lanes.aboveLeft));
        // The bytes of a lane past its pixel stay zero.
        if constexpr (kLaneBytes != Bpp) made = _mm_and_si128(made, PixelMask());
        Scatter<AtEdge>(rows, t, 0, made);
        Scatter<AtEdge>(rows, t, kLanesPerHalf, _mm_unpackhi_epi64(made, made));
        if constexpr (AtEdge) made = _mm_and_si128(made, LanesWithPixels(rows, t));
        lanes = {made, b};
    }

    static constexpr int32_t kLanesPerHalf = 8 / kLaneBytes;

    // Four rows of 4-byte pixels: four steps take one 16-byte load and one
    // store per row, the pixels moved between rows and steps by transposing
    // them as 4 x 4 words. Only whole steps, where every lane has its pixel.
    static constexpr bool kFourPixelRows = Bpp == 4;

    static void FourSteps(const Rows& rows, int32_t t, Lanes& lanes)
    {
        __m128i raw[kRows], made[kRows];
        for (int32_t lane = 0; lane < kRows; ++lane)
            raw[lane] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.At(lane, t)));
        Transpose(raw);
        // Word j of the prior row's pixels is the pixel above lane 0 at step t + j.
        __m128i prior = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.p + t * Bpp));
        for (int32_t j = 0; j < kRows; ++j) {
            const __m128i b = WithFirstLane(_mm_slli_si128(lanes.left, kLaneBytes), prior);
            prior = _mm_srli_si128(prior, kLaneBytes);
            made[j] = _mm_add_epi8(raw[j], rows.predictor.Predict(lanes.left, b, lanes.aboveLeft));
            lanes = {made[j], b};
        }
        Transpose(made);
        for (int32_t lane = 0; lane < kRows; ++lane)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(rows.At(lane, t)), made[lane]);
    }

    // lanes with its first lane taken from the first word of words.
    static __m128i WithFirstLane(__m128i lanes, __m128i words)
    {
        return _mm_castps_si128(_mm_move_ss(_mm_castsi128_ps(lanes), _mm_castsi128_ps(words)));
    }

    static void Transpose(__m128i (&v)[4])
    {
        const __m128i low01 = _mm_unpacklo_epi32(v[0], v[1]);
        const __m128i low23 = _mm_unpacklo_epi32(v[2], v[3]);
        const __m128i high01 = _mm_unpackhi_epi32(v[0], v[1]);
        const __m128i high23 = _mm_unpackhi_epi32(v[2], v[3]);
        v[0] = _mm_unpacklo_epi64(low01, low23);
        v[1] = _mm_unpackhi_epi64(low01, low23);
        v[2] = _mm_unpacklo_epi64(high01, high23);
        v[3] = _mm_unpackhi_epi64(high01, high23);
    }

    // Loads of the sizes the machine has: a load over bytes put together in
    // memory would wait for them to be stored first.
    template <class Unsigned>
    static uint64_t Load(const uint8_t* p)
    {
        Unsigned value;
        std::memcpy(&value, p, sizeof value);
        return value;
    }
    static uint64_t LoadPixel(const uint8_t* p)
    {
        if constexpr (Bpp == 1) return p[0];
        if constexpr (Bpp == 2) return Load<uint16_t>(p);
        if constexpr (Bpp == 3) return Load<uint16_t>(p) | Load<uint8_t>(p + 2) << 16;
        return Load<uint32_t>(p);
    }

    // The raw pixels of the lanes from firstLane on that fit 8 bytes.
    template <bool AtEdge>
    static __m128i Gather(const Rows& rows, int32_t t, int32_t firstLane)
    {
        uint64_t bits = 0;
        for (int32_t lane = firstLane; lane < std::min(firstLane + kLanesPerHalf, kRows); ++lane) {
            if (lane >= rows.count || (AtEdge && !rows.HasPixel(lane, t))) continue;
            bits |= LoadPixel(rows.At(lane, t)) << (8 * kLaneBytes * (lane - firstLane));
        }
        return _mm_cvtsi64_si128(static_cast<int64_t>(bits));
    }

    // Stores the pixels of those lanes from the low half of made.
    template <bool AtEdge>
    static void Scatter(const Rows& rows, int32_t t, int32_t firstLane, __m128i made)
    {
        const auto bits = static_cast<uint64_t>(_mm_cvtsi128_si64(made));
        for (int32_t lane = firstLane; lane < std::min(firstLane + kLanesPerHalf, kRows); ++lane) {
            if (lane >= rows.count || (AtEdge && !rows.HasPixel(lane, t))) continue;
            const uint64_t pixel = bits >> (8 * kLaneBytes * (lane - firstLane));
            std::memcpy(rows.At(lane, t), &pixel, Bpp);
        }
    }

    static __m128i PixelMask()
    {
        alignas(16) uint8_t mask[16];
        for (int32_t i = 0; i < 16; ++i) mask[i] = i % kLaneBytes < Bpp ? 0xFF : 0;
        return _mm_load_si128(reinterpret_cast<const __m128i*>(mask));
    }

    static __m128i LanesWithPixels(const Rows& rows, int32_t t)
    {
        alignas(16) uint8_t mask[16] = {};
        for (int32_t lane = 0; lane < kRows; ++lane)
            if (rows.HasPixel(lane, t)) std::memset(mask + lane * kLaneBytes, 0xFF, kLaneBytes);
        return _mm_load_si128(reinterpret_cast<const __m128i*>(mask));
    }
};

// Rows a skewed run takes at most: two groups of lanes where the pixels
// fill the lanes exactly.
constexpr int32_t SkewedRunRows(int32_t bytesPerPixel)
{
    return bytesPerPixel == 4 ? 2 * SkewedRowCount(4) : SkewedRowCount(bytesPerPixel);
}

// How many of the first rows, up to most, are Paeth rows; rows points at
// the first row's filter type.
int32_t LeadingPaethRows(const uint8_t* rows, int64_t rowBytes, int64_t most)
{
    int32_t count = 0;
    while (count < most && rows[count * rowBytes] == 4) ++count;
    return count;
}

// Whether all count rows from the data x on are Paeth rows.
bool AllPaeth(const uint8_t* x, int64_t rowBytes, int32_t count)
{
    return LeadingPaethRows(x - 1, rowBytes, count) == count;
}

// Runs two groups of rows where count fills them, else one of up to a
// register's worth; returns the rows done.
template <int Bpp>
int32_t RunSkewedRows(uint8_t* x, int64_t rowBytes, const uint8_t* p, int32_t n, int32_t count)
{
    using Paeth = SkewedRows<Bpp, PaethBytes>;
    using Mixed = SkewedRows<Bpp, LaneFilters>;
    constexpr int32_t kRows = Paeth::kRows, kLaneBytes = Paeth::kLaneBytes;
    auto filtersOf = [&](const uint8_t* group, int32_t rows) {
        return LaneFiltersOf(group - 1, rowBytes, rows, kLaneBytes);
    };
    if (count == 2 * kRows && SkewedRunRows(Bpp) == count) {
        uint8_t* lower = x + kRows * rowBytes;
        if (AllPaeth(x, rowBytes, count))
            Paeth::RunTwoGroups(x, rowBytes, p, n, PaethBytes{}, PaethBytes{});
        else
            Mixed::RunTwoGroups(x, rowBytes, p, n, filtersOf(x, kRows), filtersOf(lower, kRows));
        return count;
    }
    count = std::min(count, kRows);
    if (AllPaeth(x, rowBytes, count))
        Paeth::Run(x, rowBytes, p, n, count, PaethBytes{});
    else
        Mixed::Run(x, rowBytes, p, n, count, filtersOf(x, count));
    return count;
}

int32_t RunSkewedRows(uint8_t* x, int64_t rowBytes, const uint8_t* p, int32_t n, int32_t step,
                      int32_t count)
{
    switch (step) {
        case 1:
            return RunSkewedRows<1>(x, rowBytes, p, n, count);
        case 2:
            return RunSkewedRows<2>(x, rowBytes, p, n, count);
        case 3:
            return RunSkewedRows<3>(x, rowBytes, p, n, count);
        default:
            return RunSkewedRows<4>(x, rowBytes, p, n, count);
    }
}

// Filters whose rows wait on the pixel to the left at every pixel: Average
// and Paeth, and Sub where pixels are too narrow for its running sums.
bool ChainsAlongTheRow(uint8_t filter, int32_t step)
{
    return filter == 3 || filter == 4 || (filter == 1 && step <= 2);
}

// Reconstructs a run of consecutive rows that chain along the row, of any
// mix of those filters, at once where the pixel size allows; returns the
// rows done, 0 if none. A run shorter than the lanes is taken too, down to
// three rows: two go faster as a pair.
int32_t ReconstructSkewed(uint8_t* rows, int64_t available, const uint8_t* above, int32_t lineBytes,
                          int32_t step)
{
    constexpr int32_t kShortestRun = 3;
    if (step < 1 || step > 4) return 0;
    const int64_t rowBytes = int64_t{lineBytes} + 1;
    if (step == 4) {
        const int32_t paeth =
            LeadingPaethRows(rows, rowBytes, std::min<int64_t>(kAvx2PaethRows, available));
        if (const int32_t done =
                ReconstructPaethRowsAvx2(rows + 1, rowBytes, above + 1, lineBytes, paeth, available))
            return done;
    }
    const int32_t most = static_cast<int32_t>(std::min<int64_t>(SkewedRunRows(step), available));
    int32_t count = 0;
    while (count < most && ChainsAlongTheRow(rows[count * rowBytes], step)) ++count;
    if (count < kShortestRun) return 0;
    return RunSkewedRows(rows + 1, rowBytes, above + 1, lineBytes, step, count);
}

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
#if defined(__SSE2__)
        if (const int32_t done = ReconstructSkewed(row, count - i, above, lineBytes, filterStep)) {
            above = row + (done - 1) * rowBytes;
            i += done;
            continue;
        }
#endif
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
