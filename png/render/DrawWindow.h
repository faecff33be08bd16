// The part of a drawing that shows. An image stretched over a rectangle of
// any size costs what falls inside the target bitmap, never what the
// rectangle or the image measures, and draws those pixels exactly as a
// drawing of the whole rectangle would.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/graphics/Graphics.h"

namespace draxl {

// One axis of an image of imageSize pixels stretched over a rectangle.
struct DrawAxis {
    int64_t origin = 0;  // where the rectangle starts in the target
    int64_t extent = 0;  // the rectangle's extent, made positive
    int32_t imageSize = 0;
    bool mirrored = false;  // the rectangle's extent was negative
    // The rectangle's pixels inside the target, counted from its start.
    int64_t visibleStart = 0;
    int64_t visibleEnd = 0;
    // The image pixels the visible ones are resampled from, with a margin.
    int32_t sourceStart = 0;
    int32_t sourceEnd = 0;
    // The grid the drawing works on: the image's own pixels when the image is
    // enlarged or kept, the rectangle's when it is reduced. gridSize is the
    // whole grid, [gridStart, gridEnd) the part the visible pixels need.
    int64_t gridSize = 0;
    int64_t gridStart = 0;
    int64_t gridEnd = 0;
    // The grid positions whose area in the rectangle holds visible pixels:
    // resampling the target onto the grid gives only these a value.
    int64_t coveredStart = 0;
    int64_t coveredEnd = 0;

    // The same as 32-bit blit arguments. A blit drawing the whole grid from
    // GridOrigin() on makes exactly the needed part of a grid that starts at 0.
    int32_t Origin() const { return static_cast<int32_t>(origin); }
    int32_t Extent() const { return static_cast<int32_t>(extent); }
    int32_t GridSize() const { return static_cast<int32_t>(gridSize); }
    int32_t GridOrigin() const { return static_cast<int32_t>(-gridStart); }
    int32_t GridCount() const { return static_cast<int32_t>(gridEnd - gridStart); }
    int32_t VisibleCount() const { return static_cast<int32_t>(visibleEnd - visibleStart); }
    // The image pixel a grid position stands for: the pixel itself, or the
    // nearest one when the image is reduced.
    int32_t ImagePixelOf(int64_t grid) const;
    // ImagePixelOf for each position of the needed part of the grid.
    std::vector<int32_t> ImagePixels() const;
};

struct DrawWindow {
    DrawAxis x;
    DrawAxis y;
};

// The axes of drawing an image into rect on dc; false when no pixel of the
// rectangle lies inside the bitmap selected into dc.
bool VisibleWindow(HDC dc, const TRect& rect, int32_t imageWidth, int32_t imageHeight,
                   DrawWindow& window);

// A part of a DIB, columns [left, right) and rows [top, bottom) counted from
// the top, as a top-down DIB of the same format and colour table. left must
// be a multiple of 8, so that packed pixels start on a byte.
struct DibPart {
    BITMAPINFO info{};
    std::vector<uint8_t> bits;
};
DibPart CopyDibPart(const void* bits, const BITMAPINFOHEADER& header, const BITMAPINFO& colours,
                    int32_t left, int32_t right, int32_t top, int32_t bottom);

}  // namespace draxl
