/*
 * Works out, axis by axis, which part of an image stretched over a rectangle lands inside the
 * bitmap selected into a device context, and which image pixels and grid positions that part
 * needs. VisibleWindow checks that the rectangle's sizes fit 32 bits and fills both DrawAxis
 * values through MakeAxis. The drawing code sizes its bitmaps and blit offsets from those axes.
 * CopyDibPart cuts the needed source columns and rows out of a DIB into a top-down copy.
 */
#include "png/render/DrawWindow.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/Exception.h"

namespace draxl {

namespace {

// Resampling reads at most a pixel or two beyond the area a pixel covers;
// this margin takes in more than that, and doubles' rounding.
constexpr int64_t kMargin = 2;

int64_t FloorDiv(int64_t a, int64_t b)
{
    // C++ division truncates toward zero, so a negative a is rounded down by hand for a positive
    // b: FloorDiv(-7, 2) gives -((7 + 1) / 2) = -4.
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

int64_t CeilDiv(int64_t a, int64_t b)
{
    // Rounds up through negation: CeilDiv(7, 2) = -FloorDiv(-7, 2) = 4.
    return -FloorDiv(-a, b);
}

// false when nothing of the axis lies inside a target of targetSize pixels.
bool MakeAxis(int32_t start, int32_t extent, int32_t imageSize, int32_t targetSize, DrawAxis& axis)
{
    if (extent == INT32_MIN) return false;  // its size does not fit 32 bits
    axis.mirrored = extent < 0;
    axis.extent = axis.mirrored ? -int64_t{extent} : extent;
    // A mirrored rectangle is stored by its lower edge: start 10 with extent -4 gives origin 6 and
    // extent 4, covering target pixels 6 to 9.
    axis.origin = axis.mirrored ? int64_t{start} + extent : start;
    axis.imageSize = imageSize;
    // Counted from the rectangle's start: origin -5, extent 20 and targetSize 10 give the visible
    // range [5, 15).
    axis.visibleStart = std::max<int64_t>(0, -axis.origin);
    axis.visibleEnd = std::min<int64_t>(axis.extent, targetSize - axis.origin);
    if (axis.visibleStart >= axis.visibleEnd || imageSize <= 0) return false;

    const int64_t size = imageSize;
    // Maps the visible range back to image pixels, widened on both sides: image 100, extent 200
    // and visibleStart 50 give (48 * 100) / 200 - 2 = 22.
    axis.sourceStart = static_cast<int32_t>(std::clamp<int64_t>(
        FloorDiv((axis.visibleStart - kMargin) * size, axis.extent) - kMargin, 0, size));
    axis.sourceEnd = static_cast<int32_t>(std::clamp<int64_t>(
        CeilDiv((axis.visibleEnd + kMargin) * size, axis.extent) + kMargin, 0, size));
    // Enlarged or same size: the grid is the image's pixels, so its needed part is the source
    // range.
    if (axis.extent >= size) {
        axis.gridSize = size;
        axis.gridStart = axis.sourceStart;
        axis.gridEnd = axis.sourceEnd;
    } else {
        axis.gridSize = axis.extent;
        axis.gridStart = std::max<int64_t>(axis.visibleStart - kMargin, 0);
        axis.gridEnd = std::min<int64_t>(axis.visibleEnd + kMargin, axis.extent);
    }
    // Grid position g covers [g, g + 1) * extent / gridSize of the rectangle.
    axis.coveredStart = FloorDiv(axis.visibleStart * axis.gridSize, axis.extent);
    axis.coveredEnd = CeilDiv(axis.visibleEnd * axis.gridSize, axis.extent);
    return true;
}

}  // namespace

int32_t DrawAxis::ImagePixelOf(int64_t grid) const
{
    // A mirrored axis counts grid positions from the far end.
    const int64_t logical = mirrored ? gridSize - 1 - grid : grid;
    if (extent >= imageSize) return static_cast<int32_t>(logical);
    // The source pixel whose centre is nearest, as the nearest-pixel blits take.
    return static_cast<int32_t>((2 * logical + 1) * imageSize / (2 * extent));
}

std::vector<int32_t> DrawAxis::ImagePixels() const
{
    std::vector<int32_t> pixels;
    RaisingOutOfMemory([&] { pixels.reserve(static_cast<size_t>(GridCount())); });
    for (int64_t grid = gridStart; grid < gridEnd; ++grid) pixels.push_back(ImagePixelOf(grid));
    return pixels;
}

bool VisibleWindow(HDC dc, const TRect& rect, int32_t imageWidth, int32_t imageHeight,
                   DrawWindow& window)
{
    if (dc == nullptr || dc->bitmap == nullptr) return false;
    const int64_t width = int64_t{rect.Right} - rect.Left;
    const int64_t height = int64_t{rect.Bottom} - rect.Top;
    // The differences are taken in 64 bits, so a width or height beyond 32 bits gives false
    // instead of wrapping.
    if (width != static_cast<int32_t>(width) || height != static_cast<int32_t>(height))
        return false;
    // The && stops after x, leaving y unset, when nothing of the x axis shows.
    return MakeAxis(rect.Left, static_cast<int32_t>(width), imageWidth, dc->bitmap->width,
                    window.x) &&
           MakeAxis(rect.Top, static_cast<int32_t>(height), imageHeight, dc->bitmap->height,
                    window.y);
}

DibPart CopyDibPart(const void* bits, const BITMAPINFOHEADER& header, const BITMAPINFO& colours,
                    int32_t left, int32_t right, int32_t top, int32_t bottom)
{
    DibPart part;
    part.info = colours;
    part.info.bmiHeader = header;
    part.info.bmiHeader.biWidth = right - left;
    // A negative height makes the copy top-down.
    part.info.bmiHeader.biHeight = -(bottom - top);
    part.info.bmiHeader.biSizeImage = 0;
    const int bitCount = header.biBitCount;
    const auto fullStride = static_cast<size_t>(DibStride(header.biWidth, bitCount));
    const auto partStride = static_cast<size_t>(DibStride(right - left, bitCount));
    const size_t offset = static_cast<size_t>(left) * bitCount / 8;
    // The copy is capped at what is left of the source row after offset, because the part's padded
    // stride can reach past it.
    const size_t rowBytes = std::min(partStride, fullStride - offset);
    const int32_t height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    // Zero-filled, so padding bytes beyond rowBytes stay 0.
    RaisingOutOfMemory([&] { part.bits.assign(partStride * static_cast<size_t>(bottom - top), 0); });
    for (int32_t y = top; y < bottom; ++y) {
        // A bottom-up DIB stores row y at height - 1 - y.
        const int32_t stored = header.biHeight < 0 ? y : height - 1 - y;
        std::memcpy(
            part.bits.data() + partStride * static_cast<size_t>(y - top),
            static_cast<const uint8_t*>(bits) + fullStride * static_cast<size_t>(stored) + offset,
            rowBytes);
    }
    return part;
}

}  // namespace draxl
