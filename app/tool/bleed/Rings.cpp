#include "app/tool/bleed/Rings.h"

#include <algorithm>

#include "app/tool/AlphaBelow.h"
#include "app/tool/bleed/Bands.h"
#include "app/tool/bleed/Distances.h"

namespace draxl::bleed {

namespace {

uint16_t Min3(const uint16_t* at)
{
    return std::min(std::min(at[-1], at[0]), at[1]);
}

uint16_t OneFurther(uint16_t distance)
{
    return static_cast<uint16_t>(std::min<uint32_t>(uint32_t{distance} + 1, kFar));
}

// Distances of one row from the row before it (above or below, as far as
// the pass has come) and from its own neighbour on one side, pixel by pixel
// from x on: the rows' ends, and all of them without SSE2.
void TakeFromAbove(uint16_t* row, const uint16_t* above, const uint8_t* alpha, int32_t x,
                   int32_t width, uint8_t threshold)
{
    for (; x < width; ++x) row[x] = alpha[x] < threshold ? OneFurther(Min3(above + x)) : 0;
}

void TakeFromLeft(uint16_t* row, int32_t x, int32_t width)
{
    for (; x < width; ++x) row[x] = std::min(row[x], OneFurther(row[x - 1]));
}

void TakeFromRight(uint16_t* row, int32_t x, int32_t end)
{
    for (; x >= end; --x) row[x] = std::min(row[x], OneFurther(row[x + 1]));
}

#if defined(__SSE2__)
// A row's own neighbours are a prefix minimum, taken
// in three steps of 1, 2 and 4 pixels and then from the pixel before the
// eight; additions saturate at kFar as OneFurther does.

// SSE2 has no unsigned 16-bit minimum: a - (a - b saturated at 0).
__m128i Min(__m128i a, __m128i b)
{
    return _mm_sub_epi16(a, _mm_subs_epu16(a, b));
}

__m128i Further(__m128i distances, int16_t steps)
{
    return _mm_adds_epu16(distances, _mm_set1_epi16(steps));
}

// Lane i takes the smallest of lane j + (i - j) for j <= i, and carry + i + 1.
__m128i ScanRight(__m128i d, uint16_t carry)
{
    const __m128i far = _mm_set1_epi16(-1);
    d = Min(d, Further(_mm_or_si128(_mm_slli_si128(d, 2), _mm_srli_si128(far, 14)), 1));
    d = Min(d, Further(_mm_or_si128(_mm_slli_si128(d, 4), _mm_srli_si128(far, 12)), 2));
    d = Min(d, Further(_mm_or_si128(_mm_slli_si128(d, 8), _mm_srli_si128(far, 8)), 4));
    return Min(d, _mm_adds_epu16(_mm_set1_epi16(static_cast<int16_t>(carry)),
                                 _mm_setr_epi16(1, 2, 3, 4, 5, 6, 7, 8)));
}

// The same from the right: lane j + (j - i) for j >= i, and carry + 8 - i.
__m128i ScanLeft(__m128i d, uint16_t carry)
{
    const __m128i far = _mm_set1_epi16(-1);
    d = Min(d, Further(_mm_or_si128(_mm_srli_si128(d, 2), _mm_slli_si128(far, 14)), 1));
    d = Min(d, Further(_mm_or_si128(_mm_srli_si128(d, 4), _mm_slli_si128(far, 12)), 2));
    d = Min(d, Further(_mm_or_si128(_mm_srli_si128(d, 8), _mm_slli_si128(far, 8)), 4));
    return Min(d, _mm_adds_epu16(_mm_set1_epi16(static_cast<int16_t>(carry)),
                                 _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1)));
}

// 0xFFFF in the lanes whose alpha is below threshold.
__m128i Hidden(const uint8_t* alpha, uint8_t threshold)
{
    const __m128i below =
        BytesBelow(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(alpha)), threshold);
    return _mm_unpacklo_epi8(below, below);
}

// The blocks of a row from the left; returns where the pixels left over
// start. Visible pixels are 0 and stop every run of hidden ones: an
// all-visible block is stored without a scan.
int32_t DownwardRow(uint16_t* row, const uint16_t* above, const uint8_t* alpha, int32_t width,
                    uint8_t threshold)
{
    int32_t x = 0;
    uint16_t carry = row[-1];
    for (; x + kLanes <= width; x += kLanes) {
        const __m128i hidden = Hidden(alpha + x, threshold);
        if (_mm_movemask_epi8(hidden) == 0) {
            Store(row + x, _mm_setzero_si128());
            carry = 0;
            continue;
        }
        const __m128i near = Min(Min(Load(above + x - 1), Load(above + x)), Load(above + x + 1));
        const __m128i d = ScanRight(_mm_and_si128(hidden, Further(near, 1)), carry);
        Store(row + x, d);
        carry = static_cast<uint16_t>(_mm_extract_epi16(d, 7));
    }
    return x;
}

// The blocks left of blocksEnd, right to left; the pixels from blocksEnd on
// are scanned already.
void UpwardRow(uint16_t* row, int32_t blocksEnd)
{
    uint16_t carry = row[blocksEnd];
    for (int32_t x = blocksEnd - kLanes; x >= 0; x -= kLanes) {
        const __m128i d = Load(row + x);
        if (AllVisible(d)) {
            carry = 0;
            continue;
        }
        const __m128i scanned = ScanLeft(d, carry);
        Store(row + x, scanned);
        carry = static_cast<uint16_t>(_mm_cvtsi128_si32(scanned));
    }
}
#else
constexpr int32_t kLanes = 1;
int32_t DownwardRow(uint16_t*, const uint16_t*, const uint8_t*, int32_t, uint8_t)
{
    return 0;
}

void UpwardRow(uint16_t* row, int32_t blocksEnd)
{
    TakeFromRight(row, blocksEnd - 1, 0);
}
#endif

// The first x from x on that is hidden or starts the row's last, partial
// block: the pixels before are visible (ring 0).
int32_t SkipVisible(const uint16_t* row, int32_t x, int32_t width)
{
#if defined(__SSE2__)
    for (; x + kLanes <= width; x += kLanes) {
        if (!AllVisible(Load(row + x))) break;
    }
#else
    (void)row;
    (void)width;
#endif
    return x;
}

// Pixels per ring, visible ones (ring 0) left out.
void CountRings(const uint16_t* row, int32_t width, uint32_t* count)
{
    int32_t x = 0;
    while (x < width) {
        x = SkipVisible(row, x, width);
        for (const int32_t blockEnd = std::min(x + kLanes, width); x < blockEnd; ++x)
            ++count[row[x]];
    }
}

// The distance rows with their borders, and what makes a pixel hidden.
struct DistanceRows {
    uint16_t* first;  // row 0, pixel 0
    std::ptrdiff_t step;
    const uint8_t* alphaPlane;
    int32_t width;
    uint8_t threshold;

    uint16_t* Row(int32_t y) const { return first + y * step; }
    const uint8_t* Alpha(int32_t y) const { return alphaPlane + size_t(y) * size_t(width); }
};

// Row y's hidden pixels from the row before (above or below): each one
// further than the nearest of its three there, or than its own neighbours in
// the row. Visible pixels are 0.
void FromRowBefore(const DistanceRows& rows, uint16_t* row, const uint16_t* before, int32_t y)
{
    const uint8_t* alpha = rows.Alpha(y);
    row[-1] = kFar;
    row[rows.width] = kFar;
    const int32_t done = DownwardRow(row, before, alpha, rows.width, rows.threshold);
    TakeFromAbove(row, before, alpha, done, rows.width, rows.threshold);
    TakeFromLeft(row, done, rows.width);
}

// Rows top to bottom - 1 downwards, the first after the row above.
void PassDown(const DistanceRows& rows, int32_t top, int32_t bottom, const uint16_t* above)
{
    for (int32_t y = top; y < bottom; ++y) {
        FromRowBefore(rows, rows.Row(y), above, y);
        above = rows.Row(y);
    }
}

// The pixels to the right of each pixel of row, and those further on the
// left through them.
void FromTheRight(uint16_t* row, int32_t width)
{
    const int32_t blocksEnd = width / kLanes * kLanes;
    TakeFromRight(row, width - 1, blocksEnd);
    UpwardRow(row, blocksEnd);
}

// Rows bottom - 1 to top upwards, the first after the row below.
void PassUp(const DistanceRows& rows, int32_t top, int32_t bottom, const uint16_t* below)
{
    for (int32_t y = bottom - 1; y >= top; --y) {
        uint16_t* row = rows.Row(y);
        for (int32_t x = 0; x < rows.width; ++x)
            row[x] = std::min(row[x], OneFurther(Min3(below + x)));
        FromTheRight(row, rows.width);
        below = row;
    }
}

// Row y takes the distances through the row before it (above or below),
// worked out in spare; returns whether any became shorter.
bool TakeAcross(const DistanceRows& rows, int32_t y, const uint16_t* before, uint16_t* spare)
{
    FromRowBefore(rows, spare, before, y);
    FromTheRight(spare, rows.width);
    uint16_t* row = rows.Row(y);
    bool shorter = false;
    for (int32_t x = 0; x < rows.width; ++x) {
        shorter |= spare[x] < row[x];
        row[x] = std::min(row[x], spare[x]);
    }
    return shorter;
}

}  // namespace

// The chessboard distance transform: a pass downwards takes the distances
// through the neighbours above and to the left, one upwards those below and to
// the right. Each row first takes the row before it, then its own neighbours
// in order.
//
// On two threads each half of the rows takes the distances to its own visible
// pixels so, the halves' outer rows taking a row of kFar for the one beyond.
// Every path from a pixel of the other half comes through the row next to the
// boundary, so each half then takes the other's distances there and carries
// them away from the boundary, row by row until a row gains nothing (and no
// row further on can then).
void FindRings(BleedScratch& s, const uint8_t* alphaPlane, int32_t width, int32_t height,
               uint8_t threshold, int32_t threads)
{
    const size_t paddedWidth = size_t(width) + 2;
    s.rows.Reserve(5 * paddedWidth);
    uint16_t* distance = s.distance.get();
    std::fill_n(distance, paddedWidth, kFar);
    std::fill_n(distance + (size_t(height) + 1) * paddedWidth, paddedWidth, kFar);
    const DistanceRows rows{distance + paddedWidth + 1, std::ptrdiff_t(paddedWidth), alphaPlane,
                            width, threshold};
    const uint16_t* far = s.rows.get() + 1;
    std::fill_n(s.rows.get(), paddedWidth, kFar);
    const bool halves = BandsFor(height, threads) > 1;
    if (!halves) {
        PassDown(rows, 0, height, rows.Row(-1));
        PassUp(rows, 0, height, rows.Row(height));
        return;
    }
    const int32_t middle = height / 2;
    RunBands(2, [&](int32_t half) {
        const int32_t top = half == 0 ? 0 : middle, bottom = half == 0 ? middle : height;
        PassDown(rows, top, bottom, half == 0 ? rows.Row(-1) : far);
        PassUp(rows, top, bottom, half == 0 ? far : rows.Row(height));
    });
    // The rows either side of the boundary as their own half left them.
    uint16_t* lastAbove = s.rows.get() + paddedWidth + 1;
    uint16_t* firstBelow = lastAbove + paddedWidth;
    std::copy_n(rows.Row(middle - 1) - 1, paddedWidth, lastAbove - 1);
    std::copy_n(rows.Row(middle) - 1, paddedWidth, firstBelow - 1);
    RunBands(2, [&](int32_t half) {
        uint16_t* spare = s.rows.get() + (3 + size_t(half)) * paddedWidth + 1;
        if (half == 0)
            for (int32_t y = middle - 1; y >= 0; --y) {
                if (!TakeAcross(rows, y, y == middle - 1 ? firstBelow : rows.Row(y + 1), spare))
                    break;
            }
        else
            for (int32_t y = middle; y < height; ++y) {
                if (!TakeAcross(rows, y, y == middle ? lastAbove : rows.Row(y - 1), spare)) break;
            }
    });
}

// Each band counts the pixels of its rows per ring, which gives every band
// where its part of each ring starts, and then lists them there.
uint32_t ListRings(BleedScratch& s, int32_t width, int32_t height, uint32_t lastRing, int32_t bands)
{
    s.bandCounts.Reserve(size_t(bands) * kRings);
    const size_t paddedWidth = size_t(width) + 2;
    const uint16_t* distance = s.distance.get();
    auto rowAt = [&](int32_t y) { return distance + (size_t(y) + 1) * paddedWidth + 1; };
    RunBands(bands, [&](int32_t band) {
        uint32_t* count = s.bandCounts.get() + size_t(band) * kRings;
        std::fill_n(count, kRings, 0u);
        for (int32_t y = BandTop(height, bands, band); y < BandTop(height, bands, band + 1); ++y)
            CountRings(rowAt(y), width, count);
    });
    // Each band's count becomes where its pixels of the ring go.
    uint32_t* start = s.rings.get();
    uint32_t ring = 1;
    size_t listed = 0;
    for (; ring <= lastRing; ++ring) {
        start[ring] = uint32_t(listed);
        for (int32_t band = 0; band < bands; ++band) {
            uint32_t& count = s.bandCounts[size_t(band) * kRings + ring];
            const uint32_t pixels = count;
            count = uint32_t(listed);
            listed += pixels;
        }
        if (listed == start[ring]) break;
    }
    const uint32_t last = ring - 1;
    start[last + 1] = uint32_t(listed);
    s.pixels.Reserve(listed);
    RunBands(bands, [&](int32_t band) {
        uint32_t* next = s.bandCounts.get() + size_t(band) * kRings;
        uint32_t* pixels = s.pixels.get();
        for (int32_t y = BandTop(height, bands, band); y < BandTop(height, bands, band + 1); ++y) {
            const uint16_t* row = rowAt(y);
            int32_t x = 0;
            while (x < width) {
                x = SkipVisible(row, x, width);
                const int32_t blockEnd = std::min(x + kLanes, width);
                for (; x < blockEnd; ++x) {
                    const uint32_t d = row[x];
                    if (d - 1 < last) pixels[next[d]++] = uint32_t(y) << 16 | uint32_t(x);
                }
            }
        }
    });
    return last;
}

}  // namespace draxl::bleed
