// Bleed works on bands of rows at once: how many, and where they start.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/os/Cores.h"
#include "platform/os/RunPieces.h"

namespace draxl::bleed {

// Rings filled together in one sweep down the image.
constexpr uint32_t kSweepRings = 32;

// Bands of rows work at once, each on its own thread. A band holds enough rows
// that the rows a sweep leaves at one of its boundaries stay clear of the
// other's; a few bands are enough for the memory the fill streams through.
constexpr int32_t kMinBandRows = 2 * int32_t(kSweepRings) + 4;
constexpr int32_t kMaxBands = 8;

inline int32_t BandsFor(int32_t height, int32_t threads)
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

inline int32_t BandTop(int32_t height, int32_t bands, int32_t band)
{
    return int32_t(int64_t(height) * band / bands);
}

}  // namespace draxl::bleed
