// Filling the rings in order, a few at once in sweeps down each band of rows.
#pragma once

#include <algorithm>
#include <cstdint>

#include "app/tool/bleed/Bands.h"

namespace draxl::bleed {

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
                int32_t bands, int32_t* boundary);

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

}  // namespace draxl::bleed
