#include <algorithm>
#include <cstdlib>

#include "platform/GdiBitmaps.h"
#include "platform/GdiBlit.h"
#include "platform/GdiScope.h"
#include "png/PngObject.h"
#include "png/chunks/PaletteChunks.h"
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

void BlendColourRows(const TPNGObject& image, const TChunkIHDR& header, uint8_t* section)
{
    for (int32_t y = 0; y < header.Height; ++y) {
        const uint8_t* colour = image.ImageRow(y);
        const uint8_t* alpha = image.AlphaRow(y);
        if (alpha == nullptr) continue;
        uint8_t* pixel = section + size_t{4} * header.Width * y;
        for (int32_t x = 0; x < header.Width; ++x, colour += 3, pixel += 4)
            BlendPixel(pixel, colour[2], colour[1], colour[0], alpha[x]);
    }
}

void BlendGreyRows(const TPNGObject& image, const TChunkIHDR& header, uint8_t* section)
{
    for (int32_t y = 0; y < header.Height; ++y) {
        const uint8_t* grey = image.ImageRow(y);
        const uint8_t* alpha = image.AlphaRow(y);
        if (alpha == nullptr) continue;
        uint8_t* pixel = section + size_t{4} * header.Width * y;
        for (int32_t x = 0; x < header.Width; ++x, pixel += 4)
            BlendPixel(pixel, grey[x], grey[x], grey[x], alpha[x]);
    }
}

// Palette colours looked up once; an index the palette does not cover raises
// the palette's own error when it is met.
void BlendIndexedRows(const TPNGObject& image, const TChunkIHDR& header, uint8_t* section)
{
    const auto* palette = image.ChunkList().FindChunk<TChunkPLTE>();
    if (palette == nullptr) image.ReportFailure<EPngError>(PngMessage::NoSuchPaletteEntry);
    const auto* transparency = image.ChunkList().FindChunk<TChunktRNS>();
    const int32_t covered = std::clamp(palette->EntryCount, 0, 256);
    uint32_t colours[256] = {};
    for (int32_t i = 0; i < covered; ++i)
        colours[i] = palette->PaletteEntry(static_cast<uint8_t>(i));

    const int bitCount = header.BitCount();
    for (int32_t y = 0; y < header.Height; ++y) {
        const uint8_t* row = image.ImageRow(y);
        uint8_t* pixel = section + size_t{4} * header.Width * y;
        for (int32_t x = 0; x < header.Width; ++x, pixel += 4) {
            const uint8_t index = PackedField(row, x, bitCount);
            if (index >= covered) palette->PaletteEntry(index);
            const uint32_t entry = colours[index];
            const uint8_t alpha = transparency != nullptr ? transparency->AlphaTable[index] : 255;
            BlendPixel(pixel, static_cast<uint8_t>(entry >> 16), static_cast<uint8_t>(entry >> 8),
                       static_cast<uint8_t>(entry), alpha);
        }
    }
}

void BlendRows(const TPNGObject& image, const TChunkIHDR& header, uint8_t* section)
{
    const uint16_t bitCount = header.BitCount();
    if (bitCount == 24) {
        BlendColourRows(image, header, section);
    } else if (header.ColorType == 4) {
        if (bitCount == 8) BlendGreyRows(image, header, section);
    } else if (bitCount == 1 || bitCount == 4 || bitCount == 8) {
        BlendIndexedRows(image, header, section);
    }
}

BITMAPINFO BlendSectionInfo(const TChunkIHDR& header)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = header.Width;
    info.bmiHeader.biHeight = -header.Height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

}  // namespace

// Blends at the image's own size: the background is resampled down to it,
// blended, and the result stretched back over the rectangle.
void TPNGObject::PaintBlended(HDC dc, const TRect& rect)
{
    const TChunkIHDR& header = HeaderChunk();
    int32_t width = 0;
    int32_t height = 0;
    if (!header.ColorPlaneMatchesFields() || !RectExtent(rect, width, height)) return;

    ScopedDC memory(CreateCompatibleDC(nullptr));
    if (!memory) ReportFailure<EPNGOutMemory>(PngMessage::OutOfResources);
    const BITMAPINFO info = BlendSectionInfo(header);
    void* bits = nullptr;
    ScopedBitmap section(CreateDIBSection(memory.Get(), &info, DIB_RGB_COLORS, &bits));
    if (!section || bits == nullptr) ReportFailure<EPNGOutMemory>(PngMessage::OutOfResources);
    ScopedSelection selection(memory.Get(), section.Get());

    SetStretchBltMode(memory.Get(), HALFTONE);
    StretchBlt(memory.Get(), 0, 0, header.Width, header.Height, dc, rect.Left, rect.Top, width,
               height, SRCCOPY);
    BlendRows(*this, header, static_cast<uint8_t*>(bits));
    SetStretchBltMode(dc, HALFTONE);
    StretchBlt(dc, rect.Left, rect.Top, width, height, memory.Get(), 0, 0, header.Width,
               header.Height, SRCCOPY);
}

// --- keyed drawing -----------------------------------------------------------

// Masks built at the rectangle's size: B is white where the image has the key
// colour, A its inverse. The destination kept where B is white and the image
// blackened there are ORed together.
void PaintKeyed(HDC dc, const void* bits, const BITMAPINFOHEADER& header, COLORREF key,
                const TRect& rect, const BITMAPINFO& info)
{
    int32_t width = 0;
    int32_t height = 0;
    if (!RectExtent(rect, width, height) || width <= 0 || height <= 0) return;
    if (header.biHeight == INT32_MIN || header.biWidth == INT32_MIN) return;
    const int32_t sourceWidth = std::abs(header.biWidth);
    const int32_t sourceHeight = std::abs(header.biHeight);

    ScopedDC image(CreateCompatibleDC(dc));
    ScopedBitmap imageBitmap(CreateDIBitmap(dc, &header, CBM_INIT, bits, &info, DIB_RGB_COLORS));
    ScopedSelection imageSelection(image.Get(), imageBitmap.Get());
    ScopedDC inverse(CreateCompatibleDC(dc));
    ScopedDC mask(CreateCompatibleDC(dc));
    ScopedDC result(CreateCompatibleDC(dc));
    ScopedBitmap inverseBitmap(CreateBitmap(width, height, 1, 1, nullptr));
    ScopedBitmap maskBitmap(CreateBitmap(width, height, 1, 1, nullptr));
    ScopedBitmap resultBitmap(CreateCompatibleBitmap(dc, width, height));
    ScopedSelection inverseSelection(inverse.Get(), inverseBitmap.Get());
    ScopedSelection maskSelection(mask.Get(), maskBitmap.Get());
    ScopedSelection resultSelection(result.Get(), resultBitmap.Get());
    if (!imageSelection.Selected() || !inverseSelection.Selected() || !maskSelection.Selected() ||
        !resultSelection.Selected())
        return;

    const COLORREF background = SetBkColor(image.Get(), key);
    StretchBlt(mask.Get(), 0, 0, width, height, image.Get(), 0, 0, sourceWidth, sourceHeight,
               SRCCOPY);
    SetBkColor(image.Get(), background);
    BitBlt(inverse.Get(), 0, 0, width, height, mask.Get(), 0, 0, NOTSRCCOPY);
    BitBlt(result.Get(), 0, 0, width, height, dc, rect.Left, rect.Top, SRCCOPY);
    BitBlt(result.Get(), 0, 0, width, height, mask.Get(), 0, 0, SRCAND);
    StretchBlt(image.Get(), 0, 0, sourceWidth, sourceHeight, inverse.Get(), 0, 0, width, height,
               SRCAND);
    SetStretchBltMode(result.Get(), HALFTONE);
    StretchBlt(result.Get(), 0, 0, width, height, image.Get(), 0, 0, sourceWidth, sourceHeight,
               SRCPAINT);
    BitBlt(dc, rect.Left, rect.Top, width, height, result.Get(), 0, 0, SRCCOPY);
}

}  // namespace draxl
