#include "app/tool/Bleed.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/Exception.h"

namespace draxl {

namespace {

// A pixel's state is its ring modulo 3 once a ring has taken it (visible
// pixels are ring 0). Neighbours' rings differ by at most one, so from a
// pixel of ring k the three values tell ring k - 1 (filled before it), k and
// k + 1 apart.
enum : uint8_t { kHidden = 3, kWall = 4 };

struct Step {
    int32_t dx, dy;
};
constexpr Step kNeighbours[8] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                 {1, 0},   {-1, 1}, {0, 1},  {1, 1}};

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

}  // namespace

void HiddenBleed::Frontier::Reserve(size_t needed)
{
    if (needed <= capacity) return;
    const size_t grown = std::max(needed, 2 * capacity);
    auto larger =
        RaisingOutOfMemory([&] { return std::unique_ptr<uint32_t[]>(new uint32_t[grown]); });
    if (size != 0) std::memcpy(larger.get(), pixels.get(), size * sizeof(uint32_t));
    pixels = std::move(larger);
    capacity = grown;
}

HiddenBleed::HiddenBleed(const uint8_t* alphaPlane, int32_t width, int32_t height,
                         uint8_t threshold)
    : width_(width), height_(height)
{
    const size_t paddedWidth = size_t(width) + 2;
    state_ = RaisingOutOfMemory(
        [&] { return std::vector<uint8_t>(paddedWidth * (size_t(height) + 2), kWall); });
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* state = state_.data() + (size_t(y) + 1) * paddedWidth + 1;
        const uint8_t* alpha = alphaPlane + size_t(y) * size_t(width);
        size_t hidden = 0;
        for (int32_t x = 0; x < width; ++x) {
            const bool below = alpha[x] < threshold;
            state[x] = below ? kHidden : 0;
            hidden += below;
        }
        unreached_ += hidden;
    }
}

// Pixels are written to the frontier before it is known whether they belong
// there, and kept by advancing its size: no branch per pixel.
void HiddenBleed::FindFirstRing()
{
    const std::ptrdiff_t paddedWidth = width_ + 2;
    ring_.size = 0;
    for (int32_t y = 0; y < height_; ++y) {
        ring_.Reserve(ring_.size + size_t(width_) + 1);
        uint8_t* state = state_.data() + (y + 1) * paddedWidth + 1;
        const uint8_t* above = state - paddedWidth;
        const uint8_t* below = state + paddedWidth;
        for (int32_t x = 0; x < width_; ++x) {
            const bool nearVisible = above[x - 1] == 0 || above[x] == 0 || above[x + 1] == 0 ||
                                     state[x - 1] == 0 || state[x + 1] == 0 || below[x - 1] == 0 ||
                                     below[x] == 0 || below[x + 1] == 0;
            const bool first = state[x] == kHidden && nearVisible;
            ring_.pixels[ring_.size] = uint32_t(y) << 16 | uint32_t(x);
            ring_.size += first;
            if (first) state[x] = 1;
        }
    }
    unreached_ -= ring_.size;
}

// Each pixel of the ring reads only pixels filled before the ring, so the
// order within a ring does not matter.
template <int samples, bool wide>
void HiddenBleed::FillRing(const ColourPlanes& planes, uint8_t ring)
{
    const std::ptrdiff_t paddedWidth = width_ + 2;
    const uint8_t before = uint8_t((ring + 2) % 3), after = uint8_t((ring + 1) % 3);
    std::ptrdiff_t stateStep[8], colourStep[8];
    uint32_t pixelStep[8];
    for (int d = 0; d < 8; ++d) {
        stateStep[d] = kNeighbours[d].dy * paddedWidth + kNeighbours[d].dx;
        colourStep[d] = kNeighbours[d].dy * planes.rowStep + kNeighbours[d].dx * samples;
        pixelStep[d] = uint32_t(kNeighbours[d].dy * 65536 + kNeighbours[d].dx);
    }
    // Each pixel of the next ring is hidden and found once, and one slot
    // more takes the last unkept write.
    next_.size = 0;
    next_.Reserve(std::min(8 * ring_.size, unreached_) + 1);
    uint32_t* next = next_.pixels.get();
    size_t found = 0;
    for (size_t i = 0; i < ring_.size; ++i) {
        const uint32_t pixel = ring_.pixels[i];
        uint8_t* state = state_.data() + Index(pixel);
        const std::ptrdiff_t at =
            std::ptrdiff_t(pixel >> 16) * planes.rowStep + std::ptrdiff_t(pixel & 0xFFFF) * samples;
        uint32_t sum[samples] = {};
        uint32_t filled = 0;
        // Every neighbour is read and weighed 0 or 1 rather than branched on,
        // so that the loads of many pixels overlap; a wall reads the pixel
        // itself instead of memory outside the planes.
#pragma GCC unroll 8
        for (int d = 0; d < 8; ++d) {
            uint8_t& neighbour = state[stateStep[d]];
            const uint32_t weight = neighbour == before;
            const std::ptrdiff_t from = at + (neighbour == kWall ? 0 : colourStep[d]);
            filled += weight;
#pragma GCC unroll 3
            for (int c = 0; c < samples; ++c) sum[c] += weight * SampleAt<wide>(planes, from + c);
            const bool unreached = neighbour == kHidden;
            next[found] = pixel + pixelStep[d];
            found += unreached;
            neighbour = unreached ? after : neighbour;
        }
        for (int c = 0; c < samples; ++c)
            SetSample<wide>(planes, at + c, (sum[c] + filled / 2) / filled);
    }
    next_.size = found;
    unreached_ -= found;
    std::swap(ring_, next_);
}

void HiddenBleed::Fill(const ColourPlanes& planes, int32_t limit)
{
    FindFirstRing();
    const bool wide = planes.extraTop != nullptr;
    for (int32_t ring = 1; ring_.size != 0 && (limit < 0 || ring <= limit); ++ring) {
        const auto mark = uint8_t(ring % 3);
        if (planes.samples == 3)
            wide ? FillRing<3, true>(planes, mark) : FillRing<3, false>(planes, mark);
        else
            wide ? FillRing<1, true>(planes, mark) : FillRing<1, false>(planes, mark);
    }
}

}  // namespace draxl
