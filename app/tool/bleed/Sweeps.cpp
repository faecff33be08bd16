/*
 * Splits the rows into bands holding about equal shares of the listed pixels of rings first to
 * first + count - 1, each band at least kMinBandRows rows high.
 */
#include "app/tool/bleed/Sweeps.h"

namespace draxl::bleed {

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
        // Finds the first row with at least wanted pixels above it; with total 1000 and 4 bands,
        // wanted is 250, 500 and 750.
        while (low < high) {
            const int32_t middle = low + (high - low) / 2;
            if (pixelsAbove(middle) < wanted)
                low = middle + 1;
            else
                high = middle;
        }
        // Also leaves kMinBandRows rows for each band still to come.
        boundary[band] = std::clamp(low, boundary[band - 1] + kMinBandRows,
                                    height - (bands - band) * kMinBandRows);
    }
    boundary[bands] = height;
}

}  // namespace draxl::bleed
