// 8-bit colour is filled in a copy that holds each pixel's blue, green, red
// and ring in 4 bytes: a pixel's neighbours are then three loads, from half
// the cache lines that the colour and distance planes spread them over.
#pragma once

#if defined(__SSE2__)
#include <cstddef>
#include <cstdint>

#include "app/tool/bleed/ColourPlanes.h"
#include "app/tool/bleed/Distances.h"

namespace draxl::bleed {

// Rings are kept modulo 255, as neighbours' rings differ by one at most, so
// that the ring before still stands apart; 255 marks the border around the
// image.
constexpr uint32_t kBorderRing = 0xFF;

inline uint32_t PackedRing(uint16_t distance)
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
std::ptrdiff_t PackedStep(int32_t width);

// A fill reads only the neighbours of hidden pixels, so visible pixels with
// none are left out, and only blocks that hold hidden pixels go back: where
// few pixels are hidden, the copy then costs little more than they do.
void PackRows(const PackedPlane& packed, const ColourPlanes& planes, const uint16_t* distance,
              std::ptrdiff_t distanceStep, int32_t width, int32_t top, int32_t bottom);
void UnpackRows(const PackedPlane& packed, const ColourPlanes& planes, const uint16_t* distance,
                std::ptrdiff_t distanceStep, int32_t width, int32_t top, int32_t bottom);

struct PackedFill {
    PackedPlane plane;

    void FetchBelow(uint32_t pixel) const
    {
        __builtin_prefetch(plane.Row(int32_t(pixel >> 16) + 1) + (pixel & 0xFFFF) - 1);
    }

    // Fills the pixels from begin to end, whose ring follows before.
    void operator()(const uint32_t* begin, const uint32_t* end, uint16_t before) const;
};

}  // namespace draxl::bleed
#endif
