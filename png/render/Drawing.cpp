#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/gdi/GdiBitmaps.h"
#include "platform/gdi/GdiBlit.h"
#include "platform/gdi/GdiScope.h"
#include "png/PngObject.h"
#include "png/chunks/PaletteChunks.h"
#include "png/render/DrawWindow.h"
#include "png/render/Render.h"

namespace draxl {

bool RectExtent(const TRect& rect, int32_t& width, int32_t& height)
{
    const int64_t w = int64_t{rect.Right} - rect.Left;
    const int64_t h = int64_t{rect.Bottom} - rect.Top;
    if (w != static_cast<int32_t>(w) || h != static_cast<int32_t>(h)) return false;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
}

void TPNGObject::Paint(TCanvas& canvas, const TRect& rect)
{
    if (IsEmpty()) return;
    const TChunkIHDR& header = HeaderChunk();
    int32_t width = 0;
    int32_t height = 0;
    if (!header.ColorPlaneMatchesFields() || !RectExtent(rect, width, height)) return;
    HDC dc = canvas.Handle();
    switch (TransparencyKind()) {
        case draxl::TransparencyKind::Binary:
            PaintKeyed(dc, header.ColorPlane, header.DibHeader.bmiHeader, KeyColor(), rect,
                       header.DibHeader);
            break;
        case draxl::TransparencyKind::Partial:
            PaintBlended(dc, rect);
            break;
        default:
            SetStretchBltMode(dc, COLORONCOLOR);
            StretchDIBits(dc, rect.Left, rect.Top, width, height, 0, 0, header.Width, header.Height,
                          header.ColorPlane, &header.DibHeader, DIB_RGB_COLORS, SRCCOPY);
    }
}

// --- blending ----------------------------------------------------------------

namespace {

uint8_t Blend(uint8_t source, uint8_t background, uint8_t alpha)
{
    return static_cast<uint8_t>((alpha * source + (255 - alpha) * background + 255) >> 8);
}

// pixel holds blue, green, red and a fourth byte that stays as it is.
void BlendPixel(uint8_t* pixel, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
{
    pixel[0] = Blend(blue, pixel[0], alpha);
    pixel[1] = Blend(green, pixel[1], alpha);
    pixel[2] = Blend(red, pixel[2], alpha);
}

// 32-bit pixels to blend into (the section, or the target itself), rows
// stride bytes apart, and for each of their columns and rows the image pixel
// blended into them.
struct BlendGrid {
    uint8_t* bits = nullptr;
    ptrdiff_t stride = 0;
    std::vector<int32_t> columns;
    std::vector<int32_t> rows;

    uint8_t* Row(size_t j) const { return bits + stride * static_cast<ptrdiff_t>(j); }
};

void BlendColourRows(const TPNGObject& image, const BlendGrid& grid)
{
    for (size_t j = 0; j < grid.rows.size(); ++j) {
        const uint8_t* colour = image.ImageRow(grid.rows[j]);
        const uint8_t* alpha = image.AlphaRow(grid.rows[j]);
        if (alpha == nullptr) continue;
        uint8_t* pixel = grid.Row(j);
        for (const int32_t x : grid.columns) {
            const uint8_t* source = colour + 3 * size_t(x);
            BlendPixel(pixel, source[2], source[1], source[0], alpha[x]);
            pixel += 4;
        }
    }
}

void BlendGreyRows(const TPNGObject& image, const BlendGrid& grid)
{
    for (size_t j = 0; j < grid.rows.size(); ++j) {
        const uint8_t* grey = image.ImageRow(grid.rows[j]);
        const uint8_t* alpha = image.AlphaRow(grid.rows[j]);
        if (alpha == nullptr) continue;
        uint8_t* pixel = grid.Row(j);
        for (const int32_t x : grid.columns) {
            BlendPixel(pixel, grey[x], grey[x], grey[x], alpha[x]);
            pixel += 4;
        }
    }
}

// Palette colours looked up once; an index the palette does not cover raises
// the palette's own error when it is met.
void BlendIndexedRows(const TPNGObject& image, const TChunkIHDR& header, const BlendGrid& grid)
{
    const auto* palette = image.ChunkList().FindChunk<TChunkPLTE>();
    if (palette == nullptr) image.ReportFailure<EPngError>(PngMessage::NoSuchPaletteEntry);
    const auto* transparency = image.ChunkList().FindChunk<TChunktRNS>();
    const int32_t covered = std::clamp(palette->EntryCount, 0, 256);
    uint32_t colours[256] = {};
    for (int32_t i = 0; i < covered; ++i)
        colours[i] = palette->PaletteEntry(static_cast<uint8_t>(i));

    const int bitCount = header.BitCount();
    for (size_t j = 0; j < grid.rows.size(); ++j) {
        const uint8_t* row = image.ImageRow(grid.rows[j]);
        uint8_t* pixel = grid.Row(j);
        for (const int32_t x : grid.columns) {
            const uint8_t index = PackedField(row, x, bitCount);
            if (index >= covered) palette->PaletteEntry(index);
            const uint32_t entry = colours[index];
            const uint8_t alpha = transparency != nullptr ? transparency->AlphaTable[index] : 255;
            BlendPixel(pixel, static_cast<uint8_t>(entry >> 16), static_cast<uint8_t>(entry >> 8),
                       static_cast<uint8_t>(entry), alpha);
            pixel += 4;
        }
    }
}

void BlendRows(const TPNGObject& image, const TChunkIHDR& header, const BlendGrid& grid)
{
    const uint16_t bitCount = header.BitCount();
    if (bitCount == 24) {
        BlendColourRows(image, grid);
    } else if (header.ColorType == 4) {
        if (bitCount == 8) BlendGreyRows(image, grid);
    } else if (bitCount == 1 || bitCount == 4 || bitCount == 8) {
        BlendIndexedRows(image, header, grid);
    }
}

// Grid pixels whose area lies wholly outside the target get no background
// when the target is resampled onto the grid, yet resampling the result back
// near the target's edge reads them. They take the nearest background
// there is, as if the target's edge went on: a plain background then blends
// exactly as in a drawing of the whole rectangle.
void ExtendBackground(uint8_t* bits, const DrawWindow& window)
{
    const auto width = static_cast<size_t>(window.x.GridCount());
    const auto height = static_cast<size_t>(window.y.GridCount());
    auto covered = [](const DrawAxis& axis, size_t count) {
        const auto first = std::clamp<int64_t>(axis.coveredStart - axis.gridStart, 0, count - 1);
        const auto last = std::clamp<int64_t>(axis.coveredEnd - axis.gridStart, first + 1, count);
        return std::pair{static_cast<size_t>(first), static_cast<size_t>(last)};
    };
    const auto [left, right] = covered(window.x, width);
    const auto [top, bottom] = covered(window.y, height);
    auto* pixels = reinterpret_cast<uint32_t*>(bits);
    for (size_t y = top; y < bottom; ++y) {
        uint32_t* row = pixels + y * width;
        std::fill(row, row + left, row[left]);
        std::fill(row + right, row + width, row[right - 1]);
    }
    for (size_t y = 0; y < height; ++y) {
        const size_t from = std::clamp(y, top, bottom - 1);
        if (from != y) std::copy_n(pixels + from * width, width, pixels + y * width);
    }
}

// --- blending straight into the target -----------------------------------------

// Where no axis is enlarged the grid is the rectangle's own pixels, and both
// transfers between it and a 32-bit target copy them unchanged: blending
// into the target in place gives the same pixels with no section, no
// resampling and no decision per pixel. This holds for images whose colour
// is read straight from the plane with an alpha byte per pixel.
bool BlendsInPlace(HDC dc, const TChunkIHDR& header, const DrawWindow& window)
{
    const bool eightBitAlpha = (header.ColorType == 6 && header.BitCount() == 24) ||
                               (header.ColorType == 4 && header.BitCount() == 8);
    return eightBitAlpha && dc->bitmap->bitCount == 32 && window.x.extent <= window.x.imageSize &&
           window.y.extent <= window.y.imageSize;
}

// The image pixels the visible part of an axis shows, one per pixel.
std::vector<int32_t> VisibleImagePixels(const DrawAxis& axis)
{
    std::vector<int32_t> pixels;
    RaisingOutOfMemory([&] { pixels.reserve(static_cast<size_t>(axis.VisibleCount())); });
    for (int64_t c = axis.visibleStart; c < axis.visibleEnd; ++c)
        pixels.push_back(axis.ImagePixelOf(c));
    return pixels;
}

// The visible part of the target as the grid: its rows may run either way.
BlendGrid TargetGrid(HDC dc, const DrawWindow& window)
{
    const BitmapObject& target = *dc->bitmap;
    const auto top = static_cast<int32_t>(window.y.origin + window.y.visibleStart);
    const auto left = static_cast<size_t>(window.x.origin + window.x.visibleStart);
    const ptrdiff_t stride = target.topDown ? target.stride : -ptrdiff_t{target.stride};
    return {target.Row(top) + 4 * left, stride, VisibleImagePixels(window.x),
            VisibleImagePixels(window.y)};
}

}  // namespace

// Blends on the window's grid: at the image's own size where it is enlarged,
// so the background is resampled down to it, blended, and the result
// stretched back; at the rectangle's size where it is reduced, each pixel
// blending the image pixel it shows (in the target itself where it can).
// Only the visible part is worked on.
void TPNGObject::PaintBlended(HDC dc, const TRect& rect)
{
    const TChunkIHDR& header = HeaderChunk();
    DrawWindow window;
    if (!header.ColorPlaneMatchesFields() ||
        !VisibleWindow(dc, rect, header.Width, header.Height, window))
        return;
    if (BlendsInPlace(dc, header, window)) {
        BlendRows(*this, header, TargetGrid(dc, window));
        SetStretchBltMode(dc, HALFTONE);
        return;
    }
    const DrawAxis& x = window.x;
    const DrawAxis& y = window.y;

    ScopedDC memory(CreateCompatibleDC(nullptr));
    if (!memory) ReportFailure<EPNGOutMemory>(PngMessage::OutOfResources);
    const BITMAPINFO info = TopDown32BitInfo(x.GridCount(), y.GridCount());
    void* bits = nullptr;
    ScopedBitmap section(CreateDIBSection(memory.Get(), &info, DIB_RGB_COLORS, &bits));
    if (!section || bits == nullptr) ReportFailure<EPNGOutMemory>(PngMessage::OutOfResources);
    ScopedSelection selection(memory.Get(), section.Get());

    SetStretchBltMode(memory.Get(), HALFTONE);
    StretchBlt(memory.Get(), x.GridOrigin(), y.GridOrigin(), x.GridSize(), y.GridSize(), dc,
               x.Origin(), y.Origin(), x.Extent(), y.Extent(), SRCCOPY);
    ExtendBackground(static_cast<uint8_t*>(bits), window);
    BlendRows(*this, header,
              {static_cast<uint8_t*>(bits), 4 * ptrdiff_t{x.GridCount()}, x.ImagePixels(),
               y.ImagePixels()});
    SetStretchBltMode(dc, HALFTONE);
    StretchBlt(dc, x.Origin(), y.Origin(), x.Extent(), y.Extent(), memory.Get(), x.GridOrigin(),
               y.GridOrigin(), x.GridSize(), y.GridSize(), SRCCOPY);
}

// --- keyed drawing -----------------------------------------------------------

// Masks built for the visible part of the rectangle: B is white where the
// image has the key colour, and the destination is kept there. A, its inverse
// on the window's grid, blackens the key colour in the image copy before
// that is stretched over and ORed in. The image copy holds only the pixels
// the visible part is drawn from.
void PaintKeyed(HDC dc, const void* bits, const BITMAPINFOHEADER& header, COLORREF key,
                const TRect& rect, const BITMAPINFO& info)
{
    int32_t width = 0;
    int32_t height = 0;
    if (bits == nullptr || !RectExtent(rect, width, height) || width <= 0 || height <= 0) return;
    if (header.biHeight == INT32_MIN || header.biWidth <= 0) return;
    const int32_t sourceWidth = header.biWidth;
    const int32_t sourceHeight = std::abs(header.biHeight);
    DrawWindow window;
    if (!VisibleWindow(dc, rect, sourceWidth, sourceHeight, window)) return;
    const DrawAxis& x = window.x;
    const DrawAxis& y = window.y;

    const int32_t partLeft = x.sourceStart / 8 * 8;
    const DibPart part =
        CopyDibPart(bits, header, info, partLeft, x.sourceEnd, y.sourceStart, y.sourceEnd);
    // Blits keep the geometry of the whole rectangle and image, offset so
    // that each bitmap holds its part: the image copy its pixels, the grid
    // mask the part of the grid needed, the others the visible part.
    const int32_t imageLeft = -partLeft;
    const int32_t imageTop = -y.sourceStart;
    const auto visibleLeft = static_cast<int32_t>(-x.visibleStart);
    const auto visibleTop = static_cast<int32_t>(-y.visibleStart);
    const int32_t visibleWidth = x.VisibleCount();
    const int32_t visibleHeight = y.VisibleCount();

    ScopedDC image(CreateCompatibleDC(dc));
    ScopedBitmap imageBitmap(CreateDIBitmap(dc, &part.info.bmiHeader, CBM_INIT, part.bits.data(),
                                            &part.info, DIB_RGB_COLORS));
    ScopedSelection imageSelection(image.Get(), imageBitmap.Get());
    ScopedDC inverse(CreateCompatibleDC(dc));
    ScopedDC mask(CreateCompatibleDC(dc));
    ScopedDC result(CreateCompatibleDC(dc));
    ScopedBitmap inverseBitmap(CreateBitmap(x.GridCount(), y.GridCount(), 1, 1, nullptr));
    ScopedBitmap maskBitmap(CreateBitmap(visibleWidth, visibleHeight, 1, 1, nullptr));
    ScopedBitmap resultBitmap(CreateCompatibleBitmap(dc, visibleWidth, visibleHeight));
    ScopedSelection inverseSelection(inverse.Get(), inverseBitmap.Get());
    ScopedSelection maskSelection(mask.Get(), maskBitmap.Get());
    ScopedSelection resultSelection(result.Get(), resultBitmap.Get());
    if (!imageSelection.Selected() || !inverseSelection.Selected() || !maskSelection.Selected() ||
        !resultSelection.Selected())
        return;

    const COLORREF background = SetBkColor(image.Get(), key);
    StretchBlt(mask.Get(), visibleLeft, visibleTop, width, height, image.Get(), imageLeft, imageTop,
               sourceWidth, sourceHeight, SRCCOPY);
    StretchBlt(inverse.Get(), x.GridOrigin(), y.GridOrigin(), x.GridSize(), y.GridSize(),
               image.Get(), imageLeft, imageTop, sourceWidth, sourceHeight, NOTSRCCOPY);
    SetBkColor(image.Get(), background);
    const auto destLeft = static_cast<int32_t>(x.origin + x.visibleStart);
    const auto destTop = static_cast<int32_t>(y.origin + y.visibleStart);
    BitBlt(result.Get(), 0, 0, visibleWidth, visibleHeight, dc, destLeft, destTop, SRCCOPY);
    BitBlt(result.Get(), 0, 0, visibleWidth, visibleHeight, mask.Get(), 0, 0, SRCAND);
    StretchBlt(image.Get(), imageLeft, imageTop, sourceWidth, sourceHeight, inverse.Get(),
               x.GridOrigin(), y.GridOrigin(), x.GridSize(), y.GridSize(), SRCAND);
    SetStretchBltMode(result.Get(), HALFTONE);
    StretchBlt(result.Get(), visibleLeft, visibleTop, width, height, image.Get(), imageLeft,
               imageTop, sourceWidth, sourceHeight, SRCPAINT);
    BitBlt(dc, destLeft, destTop, visibleWidth, visibleHeight, result.Get(), 0, 0, SRCCOPY);
}

}  // namespace draxl
