/*
 * Fills hidden pixels ring by ring outwards from the visible ones, each taking the rounded average
 * of its neighbours from the ring before. HiddenBleed takes its buffers from TakeScratch, and its
 * constructor records each pixel's ring with FindRings. Fill lists the pixels of each ring up to
 * the limit and hands a fill functor to FillRings, which runs it over bands of rows. Three-sample
 * 8-bit planes can instead be packed into a separate buffer, filled there and unpacked. The
 * destructor hands the buffers back through ReturnScratch.
 */
#include "app/tool/Bleed.h"

#include <algorithm>

#include "app/tool/bleed/Bands.h"
#include "app/tool/bleed/Distances.h"
#include "app/tool/bleed/KeptBuffers.h"
#include "app/tool/bleed/PackedFill.h"
#include "app/tool/bleed/Rings.h"
#include "app/tool/bleed/Sweeps.h"

namespace draxl {

using namespace bleed;

namespace {

// One neighbour offset in pixels: dx to the right, dy downwards.
struct Step {
    int32_t dx, dy;
};
// The eight pixels around one: the row above, then the left and right ones, then the row below.
// Fill turns each into a step in the padded ring grid and a step in the colour planes.
constexpr Step kNeighbours[8] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                 {1, 0},   {-1, 1}, {0, 1},  {1, 1}};

// With low bytes, a sample is 16 bits: high byte 0x12 and low byte 0x34 read as 0x1234. Without
// them, only the colour byte is read.
template <bool wide>
uint32_t SampleAt(const ColourPlanes& planes, std::ptrdiff_t at)
{
    if constexpr (wide) return uint32_t{planes.colourTop[at]} << 8 | planes.extraTop[at];
    return planes.colourTop[at];
}

// Splits value back into high and low byte as SampleAt joined them; narrow planes keep only the
// low 8 bits.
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

// (sum + filled / 2) / filled for filled 1..8 and sums below 2^20, as a
// multiplication: exact there with 32 bits of fraction.
constexpr uint64_t kReciprocal[9] = {0,         1ull << 32, 2147483648, 1431655766, 1073741824,
                                     858993460, 715827883,  613566757,  536870912};

// Adding filled / 2 first rounds halves up: sum 10, filled 4 gives (12 * 2^30) >> 32 = 3. Entry 0
// is 0, so filled 0 gives 0.
uint32_t RoundedAverage(uint32_t sum, uint32_t filled)
{
    return uint32_t(((sum + filled / 2) * kReciprocal[filled]) >> 32);
}

// What filling reads and writes, and how to step to a pixel's neighbours.
struct FillArea {
    // The planes being filled; every read and write goes through them.
    ColourPlanes planes;
    // Ring of each pixel in a grid with a one-pixel border all round, so neighbours of edge pixels
    // read the border and not memory outside it.
    const uint16_t* distance;
    // Row step of that grid: width + 2.
    std::ptrdiff_t paddedWidth;
    int32_t width, height;
    std::ptrdiff_t distanceStep[8] = {}, colourStep[8] = {};
};

// Each pixel of a ring reads only pixels of the ring before, so the pixels of
// one ring may be filled in any order.
template <int samples, bool wide>
void FillPixels(const FillArea& area, const uint32_t* begin, const uint32_t* end, uint16_t before)
{
    const ColourPlanes& planes = area.planes;
    for (const uint32_t* pixel = begin; pixel != end; ++pixel) {
        // A listed pixel holds y in its high 16 bits and x in its low 16: 0x00030005 is x 5, y 3.
        const std::ptrdiff_t y = *pixel >> 16, x = *pixel & 0xFFFF;
        // One row and one column are added to step over the border.
        const uint16_t* here = area.distance + (y + 1) * area.paddedWidth + x + 1;
        const std::ptrdiff_t at = y * planes.rowStep + x * samples;
        uint32_t sum[samples] = {};
        uint32_t filled = 0;
        // Every neighbour is weighed 0 or 1 rather than branched on, so that
        // the loads of many pixels overlap; one outside the image reads the
        // pixel itself instead of memory outside the planes.
#pragma GCC unroll 8
        for (int d = 0; d < 8; ++d) {
            // Only neighbours in the ring just before count, so pixels of the current ring never
            // read each other.
            const uint32_t weight = here[area.distanceStep[d]] == before;
            const std::ptrdiff_t from = at + (weight != 0 ? area.colourStep[d] : 0);
            filled += weight;
#pragma GCC unroll 3
            for (int c = 0; c < samples; ++c) sum[c] += weight * SampleAt<wide>(planes, from + c);
        }
        // The pixel is written only after all eight reads, with the average over the neighbours
        // that counted.
        for (int c = 0; c < samples; ++c)
            SetSample<wide>(planes, at + c, RoundedAverage(sum[c], filled));
    }
}

// The functor FillRings runs over a ring: the call fills a slice of ring pixels, and FetchBelow
// warms the cache for a pixel's row below.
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
        // Row y + 1 of the image is row y + 2 of the padded grid; column x there is the left
        // neighbour of the pixel below.
        __builtin_prefetch(area.distance + (y + 2) * area.paddedWidth + x);
        // The colour planes have no border row, so the last row has nothing below it to fetch.
        if (y + 1 < area.height)
            __builtin_prefetch(area.planes.colourTop + (y + 1) * area.planes.rowStep + x * samples);
    }
};

}  // namespace

// Sizes the ring grid with its border: a 4 by 3 image needs 6 * 5 = 30 entries. FindRings reads
// alpha only here, so Fill sees the rings as they were now.
HiddenBleed::HiddenBleed(const uint8_t* alphaPlane, int32_t width, int32_t height,
                         uint8_t threshold, int32_t threads)
    : width_(width), height_(height), scratch_(TakeScratch())
{
    BleedScratch& s = *scratch_;
    s.distance.Reserve((size_t(width) + 2) * (size_t(height) + 2));
    s.rings.Reserve(kRings + 1);
    FindRings(s, alphaPlane, width_, height_, threshold, threads);
}

// The buffers go back for the next HiddenBleed to reuse instead of being freed.
HiddenBleed::~HiddenBleed()
{
    ReturnScratch(std::move(scratch_));
}

// The packed copy only makes the fill faster: without memory for it, the
// fill works on the planes themselves.
bool HiddenBleed::ReservePacked()
{
#if defined(__SSE2__)
    BleedScratch& s = *scratch_;
    try {
        // One packed row per image row plus a border row above and below.
        s.packed.Reserve(size_t(PackedStep(width_)) * (size_t(height_) + 2));
        return true;
    } catch (const EOutOfMemory&) {
        return false;
    }
#else
    // Without SSE2 there is no packed fill, so Fill always works on the planes.
    return false;
#endif
}

void HiddenBleed::Fill(const ColourPlanes& planes, int32_t limit, int32_t threads)
{
    // Negative limit means as far as the rings go, kFar - 1; other limits are capped there, so
    // limit 5 stops after ring 5.
    const uint32_t lastRing = limit < 0 ? kFar - 1 : uint32_t(std::min<int32_t>(limit, kFar - 1));
    const int32_t bands = BandsFor(height_, threads);
    BleedScratch& s = *scratch_;
    // A last ring of 0 leaves no hidden pixel to fill, and the planes stay as they are.
    const uint32_t last = ListRings(s, width_, height_, lastRing, bands);
    if (last == 0) return;
    const RingLists lists{s.pixels.get(), s.rings.get()};
    const std::ptrdiff_t paddedWidth = std::ptrdiff_t(width_) + 2;
    // Points at pixel (0, 0), past the border row and column.
    const uint16_t* distance = s.distance.get() + paddedWidth + 1;
#if defined(__SSE2__)
    // Only three 8-bit samples are packed, and only if the packed buffer can be had; otherwise the
    // plane fill below runs.
    if (planes.samples == 3 && planes.extraTop == nullptr && ReservePacked()) {
        const std::ptrdiff_t step = PackedStep(width_);
        // The plane starts one row and one column into the buffer, leaving room for its border.
        const PackedFill fill{{s.packed.get() + step + 1, step}};
        // The border rows above and below are marked with kBorderRing so the fill never counts
        // them as neighbours.
        std::fill_n(fill.plane.Row(-1) - 1, step, kBorderRing << 24);
        std::fill_n(fill.plane.Row(height_) - 1, step, kBorderRing << 24);
        // Packing, filling and unpacking must run in this order, each over all bands, before the
        // next starts.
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
    // Unlike the packed path, this takes the grid from its first border entry; FillPixels adds the
    // row and column itself.
    FillArea area{planes, s.distance.get(), paddedWidth, width_, height_};
    for (int d = 0; d < 8; ++d) {
        // With paddedWidth 10, neighbour (-1, -1) steps -11 in the grid; with rowStep 30 and three
        // samples it steps -33 in the planes.
        area.distanceStep[d] = kNeighbours[d].dy * area.paddedWidth + kNeighbours[d].dx;
        area.colourStep[d] =
            kNeighbours[d].dy * planes.rowStep + kNeighbours[d].dx * planes.samples;
    }
    // Planes with low bytes hold 16-bit samples; the four instantiations keep samples and width
    // fixed inside the pixel loop.
    const bool wide = planes.extraTop != nullptr;
    if (planes.samples == 3)
        wide ? FillRings(PlaneFill<3, true>{area}, lists, last, height_, bands)
             : FillRings(PlaneFill<3, false>{area}, lists, last, height_, bands);
    else
        wide ? FillRings(PlaneFill<1, true>{area}, lists, last, height_, bands)
             : FillRings(PlaneFill<1, false>{area}, lists, last, height_, bands);
}

}  // namespace draxl
