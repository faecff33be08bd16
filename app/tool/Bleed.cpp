#include "app/tool/Bleed.h"

#include <utility>

#include "platform/Exception.h"

namespace draxl {

namespace {

// Pixels of the ring being filled carry one ring mark, those found for the
// next ring the other, so that neither counts as filled yet.
enum : uint8_t { kHidden = 0, kFilled = 1, kWall = 2, kRingA = 3, kRingB = 4 };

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
        for (int32_t x = 0; x < width; ++x) state[x] = alpha[x] < threshold ? kHidden : kFilled;
    }
}

void HiddenBleed::FindFirstRing(uint8_t mark)
{
    const std::ptrdiff_t paddedWidth = width_ + 2;
    for (int32_t y = 0; y < height_; ++y) {
        uint8_t* state = state_.data() + (y + 1) * paddedWidth + 1;
        for (int32_t x = 0; x < width_; ++x) {
            if (state[x] != kHidden) continue;
            for (const Step& step : kNeighbours) {
                if (state[x + step.dy * paddedWidth + step.dx] != kFilled) continue;
                state[x] = mark;
                RaisingOutOfMemory([&] { ring_.push_back(uint32_t(y) << 16 | uint32_t(x)); });
                break;
            }
        }
    }
}

// Each pixel of the ring reads only pixels filled before the ring, so the
// order within a ring does not matter.
template <int samples, bool wide>
void HiddenBleed::FillRing(const ColourPlanes& planes, uint8_t nextMark)
{
    const std::ptrdiff_t paddedWidth = width_ + 2;
    std::ptrdiff_t stateStep[8], colourStep[8];
    uint32_t pixelStep[8];
    for (int d = 0; d < 8; ++d) {
        stateStep[d] = kNeighbours[d].dy * paddedWidth + kNeighbours[d].dx;
        colourStep[d] = kNeighbours[d].dy * planes.rowStep + kNeighbours[d].dx * samples;
        pixelStep[d] = uint32_t(kNeighbours[d].dy * 65536 + kNeighbours[d].dx);
    }
    next_.clear();
    for (const uint32_t pixel : ring_) {
        uint8_t* state = state_.data() + Index(pixel);
        const std::ptrdiff_t at =
            std::ptrdiff_t(pixel >> 16) * planes.rowStep + std::ptrdiff_t(pixel & 0xFFFF) * samples;
        uint32_t sum[samples] = {};
        uint32_t filled = 0;
        for (int d = 0; d < 8; ++d) {
            uint8_t& neighbour = state[stateStep[d]];
            if (neighbour == kFilled) {
                ++filled;
                for (int c = 0; c < samples; ++c)
                    sum[c] += SampleAt<wide>(planes, at + colourStep[d] + c);
            } else if (neighbour == kHidden) {
                neighbour = nextMark;
                RaisingOutOfMemory([&] { next_.push_back(pixel + pixelStep[d]); });
            }
        }
        for (int c = 0; c < samples; ++c)
            SetSample<wide>(planes, at + c, (sum[c] + filled / 2) / filled);
    }
    for (const uint32_t pixel : ring_) state_[Index(pixel)] = kFilled;
    std::swap(ring_, next_);
}

void HiddenBleed::Fill(const ColourPlanes& planes, int32_t limit)
{
    uint8_t mark = kRingA;
    ring_.clear();
    FindFirstRing(mark);
    const bool wide = planes.extraTop != nullptr;
    for (int32_t ring = 1; !ring_.empty() && (limit < 0 || ring <= limit); ++ring) {
        mark = mark == kRingA ? kRingB : kRingA;
        if (planes.samples == 3)
            wide ? FillRing<3, true>(planes, mark) : FillRing<3, false>(planes, mark);
        else
            wide ? FillRing<1, true>(planes, mark) : FillRing<1, false>(planes, mark);
    }
}

}  // namespace draxl
