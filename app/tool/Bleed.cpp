#include "app/tool/Bleed.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/RunPieces.h"
#include "png/png.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace draxl {

namespace {

// A hidden pixel's ring is its chessboard distance to the nearest visible
// pixel: ring k grows from ring k - 1 through the 8-neighbours. Distances
// stop at kFar, which no pixel of an image (at most 65535 wide or high) can
// reach, and which the border around the image holds.
constexpr uint16_t kFar = 0xFFFF;
constexpr size_t kRings = size_t{kFar} + 1;

struct Step {
    int32_t dx, dy;
};
constexpr Step kNeighbours[8] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                 {1, 0},   {-1, 1}, {0, 1},  {1, 1}};

// A buffer kept from call to call, grown when a call needs more.
template <typename T>
class ScratchBuffer {
public:
    void Reserve(size_t needed)
    {
        if (needed <= capacity_) return;
        // Emptied first, so that a request that fails leaves no stale capacity.
        data_.reset();
        capacity_ = 0;
        data_ = RaisingOutOfMemory(uint64_t(needed) * sizeof(T),
                                   [&] { return std::unique_ptr<T[]>(new T[needed]); });
        capacity_ = needed;
    }
    size_t Capacity() const { return capacity_; }
    T* get() const { return data_.get(); }
    T& operator[](size_t i) const { return data_[i]; }

private:
    std::unique_ptr<T[]> data_;
    size_t capacity_ = 0;
};

template <bool wide>
uint32_t SampleAt(const ColourPlanes& planes, std::ptrdiff_t at)
{
    if constexpr (wide) return uint32_t{planes.colourTop[at]} << 8 | planes.extraTop[at];
    return planes.colourTop[at];
}

template <bool wide>
void SetSample(const ColourPlanes& planes, std::ptrdiff_t at, uint32_t value)
{
    if constexpr (wide) {
        planes.colourTop[at] = static_cast<uint8_t>(value >> 8);
        planes.extraTop[at] = static_cast<uint8_t>(value);
    } else {
        planes.colourTop[at] = static_cast<uint8_t>(value);
    }
}

uint16_t Min3(const uint16_t* at)
{
    return std::min(std::min(at[-1], at[0]), at[1]);
}

uint16_t OneFurther(uint16_t distance)
{
    return static_cast<uint16_t>(std::min<uint32_t>(uint32_t{distance} + 1, kFar));
}

}  // namespace

struct BleedScratch {
    // Distances with a border of kFar, (width + 2) x (height + 2).
    ScratchBuffer<uint16_t> distance;
    // Pixels as y << 16 | x, grouped by ring, each ring in raster order.
    ScratchBuffer<uint32_t> pixels;
    // Where each ring starts in pixels.
    ScratchBuffer<uint32_t> rings;
    // A row of kFar, the rows either side of the boundary between two halves
    // and a spare row per half, each with its border.
    ScratchBuffer<uint16_t> rows;
    // Per band of rows, its pixels per ring, then where they go in pixels.
    ScratchBuffer<uint32_t> bandCounts;
    // 8-bit colour and rings packed together while filling, with a border.
    ScratchBuffer<uint32_t> packed;
};

namespace {

// One set of buffers waits for the next call; calls at once (a batch) make
// their own and the largest set stays.
std::mutex spareMutex;
std::unique_ptr<BleedScratch> spare;

std::unique_ptr<BleedScratch> TakeScratch()
{
    {
        const std::lock_guard lock(spareMutex);
        if (spare) return std::move(spare);
    }
    return std::make_unique<BleedScratch>();
}

void ReturnScratch(std::unique_ptr<BleedScratch> scratch)
{
    const std::lock_guard lock(spareMutex);
    if (!spare || spare->distance.Capacity() + spare->pixels.Capacity() <
                      scratch->distance.Capacity() + scratch->pixels.Capacity())
        spare = std::move(scratch);
}

}  // namespace

HiddenBleed::HiddenBleed(const uint8_t* alphaPlane, int32_t width, int32_t height,
                         uint8_t threshold, int32_t threads)
    : width_(width), height_(height), scratch_(TakeScratch())
{
    BleedScratch& s = *scratch_;
    s.distance.Reserve((size_t(width) + 2) * (size_t(height) + 2));
    s.rings.Reserve(kRings + 1);
    FindRings(alphaPlane, threshold, threads);
}

HiddenBleed::~HiddenBleed()
{
    ReturnScratch(std::move(scratch_));
}

namespace {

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
// Eight distances at once. A row's own neighbours are a prefix minimum, taken
// in three steps of 1, 2 and 4 pixels and then from the pixel before the
// eight; additions saturate at kFar as OneFurther does.
constexpr int32_t kLanes = 8;

__m128i Load(const uint16_t* at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

void Store(uint16_t* at, __m128i values)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), values);
}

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
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i limit = _mm_set1_epi8(static_cast<char>(threshold ^ 0x80));
    const __m128i values =
        _mm_xor_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(alpha)), flip);
    const __m128i below = _mm_cmplt_epi8(values, limit);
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
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(d, _mm_setzero_si128())) == 0xFFFF) {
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
        const __m128i d = Load(row + x);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(d, _mm_setzero_si128())) != 0xFFFF) break;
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

}  // namespace

namespace {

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

namespace {

// Rings filled together in one sweep down the image.
constexpr uint32_t kSweepRings = 32;

// Bands of rows work at once, each on its own thread. A band holds enough rows
// that the rows a sweep leaves at one of its boundaries stay clear of the
// other's; a few bands are enough for the memory the fill streams through.
constexpr int32_t kMinBandRows = 2 * int32_t(kSweepRings) + 4;
constexpr int32_t kMaxBands = 8;

int32_t BandsFor(int32_t height, int32_t threads)
{
    const int32_t wanted = threads > 0 ? threads : UsableCores();
    return std::clamp(std::min(wanted, height / kMinBandRows), 1, kMaxBands);
}

// Runs work(band) for every band, each on a thread of its own where the
// process can start one. The bands do not wait for each other, so the
// threads there are take the bands left.
template <typename Work>
void RunBands(int32_t bands, const Work& work)
{
    RunPieces(bands, bands, work);
}

int32_t BandTop(int32_t height, int32_t bands, int32_t band)
{
    return int32_t(int64_t(height) * band / bands);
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
void HiddenBleed::FindRings(const uint8_t* alphaPlane, uint8_t threshold, int32_t threads)
{
    BleedScratch& s = *scratch_;
    const size_t paddedWidth = size_t(width_) + 2;
    s.rows.Reserve(5 * paddedWidth);
    uint16_t* distance = s.distance.get();
    std::fill_n(distance, paddedWidth, kFar);
    std::fill_n(distance + (size_t(height_) + 1) * paddedWidth, paddedWidth, kFar);
    const DistanceRows rows{distance + paddedWidth + 1, std::ptrdiff_t(paddedWidth), alphaPlane,
                            width_, threshold};
    const uint16_t* far = s.rows.get() + 1;
    std::fill_n(s.rows.get(), paddedWidth, kFar);
    const bool halves = BandsFor(height_, threads) > 1;
    if (!halves) {
        PassDown(rows, 0, height_, rows.Row(-1));
        PassUp(rows, 0, height_, rows.Row(height_));
        return;
    }
    const int32_t middle = height_ / 2;
    RunBands(2, [&](int32_t half) {
        const int32_t top = half == 0 ? 0 : middle, bottom = half == 0 ? middle : height_;
        PassDown(rows, top, bottom, half == 0 ? rows.Row(-1) : far);
        PassUp(rows, top, bottom, half == 0 ? far : rows.Row(height_));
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
            for (int32_t y = middle; y < height_; ++y) {
                if (!TakeAcross(rows, y, y == middle ? lastAbove : rows.Row(y - 1), spare)) break;
            }
    });
}

// Sorts the pixels of rings 1 to lastRing by ring, each ring in raster order:
// each band counts the pixels of its rows per ring, which gives every band
// where its part of each ring starts, and then lists them there. Returns the
// last ring that holds pixels.
uint32_t HiddenBleed::ListRings(uint32_t lastRing, int32_t bands)
{
    BleedScratch& s = *scratch_;
    s.bandCounts.Reserve(size_t(bands) * kRings);
    const size_t paddedWidth = size_t(width_) + 2;
    const uint16_t* distance = s.distance.get();
    auto rowAt = [&](int32_t y) { return distance + (size_t(y) + 1) * paddedWidth + 1; };
    RunBands(bands, [&](int32_t band) {
        uint32_t* count = s.bandCounts.get() + size_t(band) * kRings;
        std::fill_n(count, kRings, 0u);
        for (int32_t y = BandTop(height_, bands, band); y < BandTop(height_, bands, band + 1); ++y)
            CountRings(rowAt(y), width_, count);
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
        for (int32_t y = BandTop(height_, bands, band); y < BandTop(height_, bands, band + 1);
             ++y) {
            const uint16_t* row = rowAt(y);
            int32_t x = 0;
            while (x < width_) {
                x = SkipVisible(row, x, width_);
                const int32_t blockEnd = std::min(x + kLanes, width_);
                for (; x < blockEnd; ++x) {
                    const uint32_t d = row[x];
                    if (d - 1 < last) pixels[next[d]++] = uint32_t(y) << 16 | uint32_t(x);
                }
            }
        }
    });
    return last;
}

namespace {

// (sum + filled / 2) / filled for filled 1..8 and sums below 2^20, as a
// multiplication: exact there with 32 bits of fraction.
constexpr uint64_t kReciprocal[9] = {0,         1ull << 32, 2147483648, 1431655766, 1073741824,
                                     858993460, 715827883,  613566757,  536870912};

uint32_t RoundedAverage(uint32_t sum, uint32_t filled)
{
    return uint32_t(((sum + filled / 2) * kReciprocal[filled]) >> 32);
}

// What filling reads and writes, and how to step to a pixel's neighbours.
struct FillArea {
    ColourPlanes planes;
    const uint16_t* distance;
    std::ptrdiff_t paddedWidth;
    int32_t width, height;
    std::ptrdiff_t distanceStep[8] = {}, colourStep[8] = {};
};

// The pixels of ring r are pixels[start[r]] up to pixels[start[r + 1]].
struct RingLists {
    const uint32_t* pixels;
    const uint32_t* start;

    // The first pixel of ring at or after row.
    const uint32_t* RowBegin(uint32_t ring, int32_t row) const
    {
        return std::lower_bound(pixels + start[ring], pixels + start[ring + 1],
                                uint32_t(row) << 16);
    }
};

// Each pixel of a ring reads only pixels of the ring before, so the pixels of
// one ring may be filled in any order.
template <int samples, bool wide>
void FillPixels(const FillArea& area, const uint32_t* begin, const uint32_t* end, uint16_t before)
{
    const ColourPlanes& planes = area.planes;
    for (const uint32_t* pixel = begin; pixel != end; ++pixel) {
        const std::ptrdiff_t y = *pixel >> 16, x = *pixel & 0xFFFF;
        const uint16_t* here = area.distance + (y + 1) * area.paddedWidth + x + 1;
        const std::ptrdiff_t at = y * planes.rowStep + x * samples;
        uint32_t sum[samples] = {};
        uint32_t filled = 0;
        // Every neighbour is weighed 0 or 1 rather than branched on, so that
        // the loads of many pixels overlap; one outside the image reads the
        // pixel itself instead of memory outside the planes.
#pragma GCC unroll 8
        for (int d = 0; d < 8; ++d) {
            const uint32_t weight = here[area.distanceStep[d]] == before;
            const std::ptrdiff_t from = at + (weight != 0 ? area.colourStep[d] : 0);
            filled += weight;
#pragma GCC unroll 3
            for (int c = 0; c < samples; ++c) sum[c] += weight * SampleAt<wide>(planes, from + c);
        }
        for (int c = 0; c < samples; ++c)
            SetSample<wide>(planes, at + c, RoundedAverage(sum[c], filled));
    }
}

template <int samples, bool wide>
struct PlaneFill {
    FillArea area;

    void operator()(const uint32_t* begin, const uint32_t* end, uint16_t before) const
    {
        FillPixels<samples, wide>(area, begin, end, before);
    }

    void FetchBelow(uint32_t pixel) const
    {
        const std::ptrdiff_t y = pixel >> 16, x = pixel & 0xFFFF;
        __builtin_prefetch(area.distance + (y + 2) * area.paddedWidth + x);
        if (y + 1 < area.height)
            __builtin_prefetch(area.planes.colourTop + (y + 1) * area.planes.rowStep + x * samples);
    }
};

#if defined(__SSE2__)
// 8-bit colour is filled in a copy that holds each pixel's blue, green, red
// and ring in 4 bytes: a pixel's neighbours are then three loads, from half
// the cache lines that the colour and distance planes spread them over. Rings
// are kept modulo 255, as neighbours' rings differ by one at most, so that
// the ring before still stands apart; 255 marks the border around the image.
constexpr uint32_t kBorderRing = 0xFF;

uint32_t PackedRing(uint16_t distance)
{
    return distance == kFar ? kBorderRing : distance % 255u;
}

// Pixel (x, y) at top[y * step + x]; rows have a border pixel on the left and
// two on the right, as 16-byte loads from x - 1 reach x + 2.
struct PackedPlane {
    uint32_t* top;
    std::ptrdiff_t step;

    uint32_t* Row(int32_t y) const { return top + y * step; }
};

// Whole cache lines per row, and rows that do not all fall on the same cache
// sets as whole pages apart would.
std::ptrdiff_t PackedStep(int32_t width)
{
    constexpr std::ptrdiff_t kLine = 16, kPage = 1024;
    const std::ptrdiff_t step = (std::ptrdiff_t(width) + 3 + kLine - 1) / kLine * kLine;
    return step % kPage == 0 ? step + kLine : step;
}

// Pixels are moved 4 bytes at a time, the byte after each but the last
// belonging to the next pixel.
uint32_t LoadColour(const uint8_t* pixel)
{
    uint32_t value;
    std::memcpy(&value, pixel, sizeof value);
    return value & 0xFFFFFF;
}

uint32_t PackedPixel(const uint8_t* colour, const uint16_t* rings, int32_t x)
{
    return LoadColour(colour + 3 * x) | PackedRing(rings[x]) << 24;
}

// Whether the kLanes pixels from x on and all their neighbours are visible.
bool VisibleAround(const uint16_t* rings, std::ptrdiff_t distanceStep, int32_t x)
{
    __m128i any = _mm_setzero_si128();
    for (const uint16_t* row : {rings - distanceStep, rings, rings + distanceStep})
        any = _mm_or_si128(any, _mm_or_si128(Load(row + x - 1), Load(row + x + 1)));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) == 0xFFFF;
}

bool VisibleBlock(const uint16_t* rings, int32_t x)
{
    return _mm_movemask_epi8(_mm_cmpeq_epi16(Load(rings + x), _mm_setzero_si128())) == 0xFFFF;
}

// A fill reads only the neighbours of hidden pixels, so visible pixels with
// none are left out, and only blocks that hold hidden pixels go back: where
// few pixels are hidden, the copy then costs little more than they do.
void PackRows(const PackedPlane& packed, const ColourPlanes& planes, const uint16_t* distance,
              std::ptrdiff_t distanceStep, int32_t width, int32_t top, int32_t bottom)
{
    for (int32_t y = top; y < bottom; ++y) {
        const uint8_t* colour = planes.colourTop + y * planes.rowStep;
        const uint16_t* rings = distance + y * distanceStep;
        uint32_t* row = packed.Row(y);
        row[-1] = row[width] = row[width + 1] = kBorderRing << 24;
        const int32_t last = width - 1;
        int32_t x = 0;
        for (; x + kLanes <= last; x += kLanes) {
            if (VisibleAround(rings, distanceStep, x)) continue;
            for (int32_t i = x; i < x + kLanes; ++i) row[i] = PackedPixel(colour, rings, i);
        }
        for (; x < last; ++x) row[x] = PackedPixel(colour, rings, x);
        row[last] = uint32_t{colour[3 * last]} | uint32_t{colour[3 * last + 1]} << 8 |
                    uint32_t{colour[3 * last + 2]} << 16 | PackedRing(rings[last]) << 24;
    }
}

void UnpackRows(const PackedPlane& packed, const ColourPlanes& planes, const uint16_t* distance,
                std::ptrdiff_t distanceStep, int32_t width, int32_t top, int32_t bottom)
{
    for (int32_t y = top; y < bottom; ++y) {
        uint8_t* colour = planes.colourTop + y * planes.rowStep;
        const uint16_t* rings = distance + y * distanceStep;
        const uint32_t* row = packed.Row(y);
        const int32_t last = width - 1;
        int32_t x = 0;
        for (; x + kLanes <= last; x += kLanes) {
            if (VisibleBlock(rings, x)) continue;
            // The block's last pixel must not spill into the next block.
            for (int32_t i = x; i < x + kLanes - 1; ++i) std::memcpy(colour + 3 * i, row + i, 4);
            std::memcpy(colour + 3 * (x + kLanes - 1), row + x + kLanes - 1, 3);
        }
        for (; x < last; ++x) std::memcpy(colour + 3 * x, row + x, 4);
        std::memcpy(colour + 3 * last, row + last, 3);
    }
}

// Rounded averages of 8-bit samples: 2 (sum + filled / 2) times these, over
// 2^16, is off the quotient by less than 1/16 (sums are below 2048), which
// no remainder's fraction of at most 7/8 can carry over a whole number.
constexpr uint16_t kHalfReciprocal[9] = {0, 32768, 16384, 10923, 8192, 6554, 5462, 4682, 4096};

// Per number of neighbours filled, what rounds and what divides, in each lane.
struct Averaging {
    alignas(16) uint16_t halves[9][8] = {};
    alignas(16) uint16_t reciprocals[9][8] = {};

    constexpr Averaging()
    {
        for (int filled = 0; filled < 9; ++filled)
            for (int lane = 0; lane < 8; ++lane) {
                halves[filled][lane] = uint16_t(filled / 2);
                reciprocals[filled][lane] = kHalfReciprocal[filled];
            }
    }
};
constexpr Averaging kAveraging;

struct PackedFill {
    PackedPlane plane;

    template <typename T>
    [[gnu::always_inline]] static __m128i Load(const T* from)
    {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    }

    // The pixels either side in a row of their own, the pixel itself taking
    // the border's ring. The pixel before, when it was the last one filled,
    // is of the same ring and is not read: each pixel of a run would wait for
    // the one before it otherwise.
    [[gnu::always_inline]] static __m128i LoadBeside(const uint32_t* at, bool afterFilled)
    {
        static constexpr uint32_t kBorder = kBorderRing << 24;
        const uint32_t* left = afterFilled ? &kBorder : at - 1;
        return _mm_setr_epi32(int32_t(*left), int32_t(kBorder), int32_t(at[1]), 0);
    }

    // The pixel's three neighbours in one row from x - 1 on whose ring is
    // before (lane 3, x + 2, may hold anything left out of the copy: it asks
    // for a ring no pixel holds), added to the sums of
    // blue, green, red and of 1 for each in 16-bit lanes, the first and third
    // pixel in lanes 0 to 3 of low, the second in lanes 4 to 7.
    [[gnu::always_inline]] static void AddRow(__m128i pixels, __m128i before, __m128i& low,
                                              __m128i& high)
    {
        const __m128i ringBytes = _mm_set1_epi32(int32_t(0xFF000000u));
        const __m128i in = _mm_cmpeq_epi32(_mm_and_si128(pixels, ringBytes), before);
        const __m128i counted =
            _mm_or_si128(_mm_andnot_si128(ringBytes, pixels), _mm_set1_epi32(1 << 24));
        const __m128i added = _mm_and_si128(counted, in);
        low = _mm_add_epi16(low, _mm_unpacklo_epi8(added, _mm_setzero_si128()));
        high = _mm_add_epi16(high, _mm_unpackhi_epi8(added, _mm_setzero_si128()));
    }

    void FetchBelow(uint32_t pixel) const
    {
        __builtin_prefetch(plane.Row(int32_t(pixel >> 16) + 1) + (pixel & 0xFFFF) - 1);
    }

    void operator()(const uint32_t* begin, const uint32_t* end, uint16_t before) const
    {
        const uint32_t ring = PackedRing(before) << 24;
        const __m128i wanted = _mm_setr_epi32(int32_t(ring), int32_t(ring), int32_t(ring), 1);
        const uint32_t next = PackedRing(uint16_t(before + 1)) << 24;
        uint32_t previous = 0;
        for (const uint32_t* pixel = begin; pixel != end; ++pixel) {
            uint32_t* at = plane.Row(int32_t(*pixel >> 16)) + (*pixel & 0xFFFF);
            const bool afterFilled = pixel != begin && *pixel - previous == 1;
            previous = *pixel;
            __m128i low = _mm_setzero_si128(), high = low;
            AddRow(Load(at - plane.step - 1), wanted, low, high);
            AddRow(LoadBeside(at, afterFilled), wanted, low, high);
            AddRow(Load(at + plane.step - 1), wanted, low, high);
            const __m128i columns = _mm_add_epi16(low, high);
            const __m128i total = _mm_add_epi16(columns, _mm_srli_si128(columns, 8));
            const auto filled = uint32_t(_mm_extract_epi16(total, 3));
            const __m128i rounded = _mm_add_epi16(total, Load(kAveraging.halves[filled]));
            const __m128i average =
                _mm_mulhi_epu16(_mm_slli_epi16(rounded, 1), Load(kAveraging.reciprocals[filled]));
            const uint32_t bgr =
                uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(average, average))) & 0xFFFFFF;
            *at = bgr | next;
        }
    }
};
#endif

// The rows a sweep fills of ring first + j: from top + topSlope (j + 1) to
// bottom + bottomSlope (j + 1), within the image.
struct SweepRows {
    int32_t top, topSlope, bottom, bottomSlope;
};

// Walking one ring after the other sweeps the whole image per ring, and the
// rows a ring reads have left the cache by the time the next ring comes. A
// sweep instead takes up to kSweepRings rings at once, ring first + j kLag
// rows behind ring first + j - 1, which has then filled the row below as well
// as the rows above that ring reads; the rows in flight stay in the cache.
// Each step of a sweep fills kRowsPerStep rows of every ring, which spreads
// the cost of moving on to the next ring. Ring first + j runs kLag rows behind
// ring first + j - 1, so that the rows it reads were filled in an earlier
// step: reading a pixel just written waits for the write to reach the cache.
constexpr int64_t kRowsPerStep = 4;
constexpr int64_t kLag = kRowsPerStep + 1;
// How many rows beyond a step the leading ring's lines are fetched, and a run
// of pixels within which one fetch does.
constexpr int64_t kFetchAhead = 4;
constexpr uint32_t kLinePixels = 8;

template <typename FillRange>
void SweepRings(const FillRange& fill, const RingLists& lists, uint32_t first, uint32_t count,
                int32_t height, const SweepRows& rows)
{
    const uint32_t* cursor[kSweepRings];
    const uint32_t* end[kSweepRings];
    int64_t firstStep = INT64_MAX, lastStep = -1;
    for (uint32_t j = 0; j < count; ++j) {
        const int32_t grown = int32_t(j) + 1;
        const int32_t top = std::clamp(rows.top + rows.topSlope * grown, 0, height);
        const int32_t bottom = std::clamp(rows.bottom + rows.bottomSlope * grown, top, height);
        cursor[j] = lists.RowBegin(first + j, top);
        end[j] = lists.RowBegin(first + j, bottom);
        if (cursor[j] == end[j]) continue;
        firstStep = std::min<int64_t>(firstStep, (*cursor[j] >> 16) + kLag * j);
        lastStep = std::max<int64_t>(lastStep, (end[j][-1] >> 16) + kLag * j);
    }
    const uint32_t* ahead = cursor[0];
    uint32_t lastFetched = UINT32_MAX;
    for (int64_t step = firstStep; step < lastStep + kRowsPerStep; step += kRowsPerStep) {
        // The leading ring is the first to read the row below each of its
        // pixels in this sweep, and the hardware does not see where that is.
        const int64_t fetchEnd = std::max<int64_t>(step + kRowsPerStep + kFetchAhead, 0) << 16;
        for (; count > 0 && ahead != end[0] && *ahead < fetchEnd; ++ahead)
            if ((*ahead ^ lastFetched) >= kLinePixels) {
                fill.FetchBelow(*ahead);
                lastFetched = *ahead;
            }
        for (uint32_t j = 0; j < count && step - kLag * j >= 0; ++j) {
            // Past the last row of the tallest image, which 32 bits do not hold.
            const int64_t rowEnd = (step - kLag * j + 1) << 16;
            const uint32_t* from = cursor[j];
            const uint32_t* to = from;
            while (to != end[j] && *to < rowEnd) ++to;
            fill(from, to, uint16_t(first + j - 1));
            cursor[j] = to;
        }
    }
}

// The rows where bands 1 to bands - 1 start for rings first to first + count
// - 1, so that each band fills about as many of their pixels, kMinBandRows
// apart at least.
void SplitBands(const RingLists& lists, uint32_t first, uint32_t count, int32_t height,
                int32_t bands, int32_t* boundary)
{
    auto pixelsAbove = [&](int32_t row) {
        size_t above = 0;
        for (uint32_t ring = first; ring < first + count; ++ring)
            above += size_t(lists.RowBegin(ring, row) - (lists.pixels + lists.start[ring]));
        return above;
    };
    const size_t total = lists.start[first + count] - lists.start[first];
    boundary[0] = 0;
    for (int32_t band = 1; band < bands; ++band) {
        const size_t wanted = total * size_t(band) / size_t(bands);
        int32_t low = 0, high = height;
        while (low < high) {
            const int32_t middle = low + (high - low) / 2;
            if (pixelsAbove(middle) < wanted)
                low = middle + 1;
            else
                high = middle;
        }
        boundary[band] = std::clamp(low, boundary[band - 1] + kMinBandRows,
                                    height - (bands - band) * kMinBandRows);
    }
    boundary[bands] = height;
}

// Rings are filled kSweepRings at a time. Each band sweeps its rows but for a
// wedge at each inner boundary that grows by a row per ring, as its pixels
// may read pixels of the band beyond; those wedges are filled after all bands
// are done, one boundary at a time.
template <typename FillRange>
void FillRings(const FillRange& fill, const RingLists& lists, uint32_t last, int32_t height,
               int32_t bands)
{
    int32_t boundary[kMaxBands + 1];
    for (uint32_t first = 1; first <= last; first += kSweepRings) {
        const uint32_t count = std::min(kSweepRings, last - first + 1);
        SplitBands(lists, first, count, height, bands, boundary);
        RunBands(bands, [&](int32_t band) {
            const bool above = band > 0, below = band + 1 < bands;
            SweepRings(fill, lists, first, count, height,
                       {boundary[band], above ? 1 : 0, boundary[band + 1], below ? -1 : 0});
        });
        for (int32_t band = 1; band < bands; ++band)
            SweepRings(fill, lists, first, count, height, {boundary[band], -1, boundary[band], 1});
    }
}

}  // namespace

// The packed copy only makes the fill faster: without memory for it, the
// fill works on the planes themselves.
bool HiddenBleed::ReservePacked()
{
#if defined(__SSE2__)
    BleedScratch& s = *scratch_;
    try {
        s.packed.Reserve(size_t(PackedStep(width_)) * (size_t(height_) + 2));
        return true;
    } catch (const EOutOfMemory&) {
        return false;
    }
#else
    return false;
#endif
}

void HiddenBleed::Fill(const ColourPlanes& planes, int32_t limit, int32_t threads)
{
    const uint32_t lastRing = limit < 0 ? kFar - 1 : uint32_t(std::min<int32_t>(limit, kFar - 1));
    const int32_t bands = BandsFor(height_, threads);
    const uint32_t last = ListRings(lastRing, bands);
    if (last == 0) return;
    BleedScratch& s = *scratch_;
    const RingLists lists{s.pixels.get(), s.rings.get()};
    const std::ptrdiff_t paddedWidth = std::ptrdiff_t(width_) + 2;
    const uint16_t* distance = s.distance.get() + paddedWidth + 1;
#if defined(__SSE2__)
    if (planes.samples == 3 && planes.extraTop == nullptr && ReservePacked()) {
        const std::ptrdiff_t step = PackedStep(width_);
        const PackedFill fill{{s.packed.get() + step + 1, step}};
        std::fill_n(fill.plane.Row(-1) - 1, step, kBorderRing << 24);
        std::fill_n(fill.plane.Row(height_) - 1, step, kBorderRing << 24);
        RunBands(bands, [&](int32_t band) {
            PackRows(fill.plane, planes, distance, paddedWidth, width_,
                     BandTop(height_, bands, band), BandTop(height_, bands, band + 1));
        });
        FillRings(fill, lists, last, height_, bands);
        RunBands(bands, [&](int32_t band) {
            UnpackRows(fill.plane, planes, distance, paddedWidth, width_,
                       BandTop(height_, bands, band), BandTop(height_, bands, band + 1));
        });
        return;
    }
#endif
    FillArea area{planes, s.distance.get(), paddedWidth, width_, height_};
    for (int d = 0; d < 8; ++d) {
        area.distanceStep[d] = kNeighbours[d].dy * area.paddedWidth + kNeighbours[d].dx;
        area.colourStep[d] =
            kNeighbours[d].dy * planes.rowStep + kNeighbours[d].dx * planes.samples;
    }
    const bool wide = planes.extraTop != nullptr;
    if (planes.samples == 3)
        wide ? FillRings(PlaneFill<3, true>{area}, lists, last, height_, bands)
             : FillRings(PlaneFill<3, false>{area}, lists, last, height_, bands);
    else
        wide ? FillRings(PlaneFill<1, true>{area}, lists, last, height_, bands)
             : FillRings(PlaneFill<1, false>{area}, lists, last, height_, bands);
}

}  // namespace draxl
