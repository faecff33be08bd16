#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/Exception.h"
#include "platform/gdi/GdiBitmaps.h"
#include "platform/gdi/GdiScope.h"
#include "png/PngObject.h"
#include "png/chunks/PaletteChunks.h"
#include "png/render/Render.h"

namespace draxl {

namespace {

enum class Storage { None, PackedIndex, GreyByte, RgbBytes };

Storage StorageOf(const TChunkIHDR& header)
{
    if (!header.ColorPlaneMatchesFields()) return Storage::None;
    const uint16_t bitCount = header.BitCount();
    switch (header.ColorType) {
        case 0:
        case 3:
            return bitCount == 1 || bitCount == 4 || bitCount == 8 ? Storage::PackedIndex
                                                                   : Storage::None;
        case 4:
            return bitCount == 8 ? Storage::GreyByte : Storage::None;
        default:
            return bitCount == 24 ? Storage::RgbBytes : Storage::None;
    }
}

// Palette entries are stored already gamma-corrected, so they are returned as
// they are.
COLORREF PaletteColour(const TPNGObject& image, uint8_t index)
{
    const auto* palette = image.ChunkList().FindChunk<TChunkPLTE>();
    if (palette == nullptr) image.ReportFailure<EPngError>(PngMessage::NoSuchPaletteEntry);
    const uint32_t entry = palette->PaletteEntry(index);
    return RGB(static_cast<uint8_t>(entry >> 16), static_cast<uint8_t>(entry >> 8),
               static_cast<uint8_t>(entry));
}

// The grey level of a field of the plane's grey palette, scaled to 0..255.
uint8_t GreyLevel(uint8_t field, int bitCount)
{
    if (bitCount == 1) return field * 255;
    if (bitCount == 4) return field * 17;
    return field;
}

// Nearest among the entries a field of bitCount bits can name, so a palette
// longer than the field never yields an index that spills into neighbours.
uint32_t NearestFieldIndex(HPALETTE palette, COLORREF colour, int bitCount)
{
    const unsigned fieldEntries = 1u << bitCount;
    if (GetPaletteEntryCount(palette) <= fieldEntries)
        return GetNearestPaletteIndex(palette, colour);
    PALETTEENTRY entries[256] = {};
    GetPaletteEntries(palette, 0, fieldEntries, entries);
    ScopedPalette nameable(CreatePalette({entries, fieldEntries}));
    return GetNearestPaletteIndex(nameable.Get(), colour);
}

void WriteField(uint8_t* row, int32_t x, int bitCount, uint8_t value)
{
    const int perByte = 8 / bitCount;
    const int shift = 8 - bitCount - (x % perByte) * bitCount;
    const int field = (1 << bitCount) - 1;
    uint8_t& byte = row[x / perByte];
    byte = static_cast<uint8_t>((byte & ~(field << shift)) | ((value & field) << shift));
}

}  // namespace

COLORREF TPNGObject::ReadPixel(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= Width() || y >= Height()) return 0;
    const TChunkIHDR& header = HeaderChunk();
    const uint8_t* row = ImageRow(y);
    switch (StorageOf(header)) {
        case Storage::PackedIndex: {
            const int bitCount = header.BitCount();
            const uint8_t field = PackedField(row, x, bitCount);
            if (header.ColorType == 3) return PaletteColour(*this, field);
            return GammaMap[GreyLevel(field, bitCount)] * 0x010101u;
        }
        case Storage::GreyByte:
            return row[x] * 0x010101u;
        case Storage::RgbBytes: {
            const uint8_t* p = row + 3 * static_cast<size_t>(x);
            return RGB(p[2], p[1], p[0]);
        }
        default:
            return 0;
    }
}

// A 16-bit sample gets the low byte equal to its high byte, the exact 8-to-16
// bit scaling, so the pixel is written to a file as the colour it was given.
// System colours stand for their current colour in every format.
void TPNGObject::WritePixel(int32_t x, int32_t y, COLORREF colour)
{
    if (x < 0 || y < 0 || x >= Width() || y >= Height()) return;
    const TChunkIHDR& header = HeaderChunk();
    const COLORREF rgb = ColorToRGB(static_cast<TColor>(colour));
    uint8_t* row = ImageRow(y);
    uint8_t* extra = header.BitDepth == 16 ? ExtraRow(y) : nullptr;
    switch (StorageOf(header)) {
        case Storage::PackedIndex: {
            const int bitCount = header.BitCount();
            const uint32_t index = NearestFieldIndex(header.PlanePalette, rgb, bitCount);
            if (index == CLR_INVALID) return;
            WriteField(row, x, bitCount, static_cast<uint8_t>(index));
            if (extra != nullptr) extra[x] = static_cast<uint8_t>(index);
            return;
        }
        case Storage::GreyByte:
            row[x] = GetRValue(rgb);
            if (extra != nullptr) extra[x] = row[x];
            return;
        case Storage::RgbBytes: {
            const size_t at = 3 * static_cast<size_t>(x);
            const uint8_t bgr[3] = {GetBValue(rgb), GetGValue(rgb), GetRValue(rgb)};
            std::memcpy(row + at, bgr, 3);
            if (extra != nullptr) std::memcpy(extra + at, bgr, 3);
            return;
        }
        default:
            return;
    }
}

// --- resizing ----------------------------------------------------------------

namespace {

struct FreeMemory {
    void operator()(uint8_t* memory) const { std::free(memory); }
};
using PlaneMemory = std::unique_ptr<uint8_t, FreeMemory>;

PlaneMemory NewPlane(size_t bytes, uint8_t fill)
{
    PlaneMemory plane(static_cast<uint8_t*>(AllocZeroed(bytes)));
    if (fill != 0) std::memset(plane.get(), fill, bytes);
    return plane;
}

// Copies the leading pixels two rows of a plane have in common. Bits of old
// pixels beyond the new width are cleared, so they never come back as
// pixels when the image grows again.
void CopyRowPrefix(uint8_t* to, const uint8_t* from, int64_t oldBits, int64_t newBits)
{
    const int64_t keptBits = std::min(oldBits, newBits);
    const auto bytes = static_cast<size_t>((keptBits + 7) / 8);
    std::memcpy(to, from, bytes);
    if (keptBits % 8 != 0) to[bytes - 1] &= static_cast<uint8_t>(0xFF00 >> (keptBits % 8));
}

// The planes of the new size, owned until they are installed.
struct ResizedPlanes {
    explicit ResizedPlanes(HDC model) : dc(CreateCompatibleDC(model)) {}

    ScopedDC dc;
    ScopedBitmap section;
    uint8_t* bits = nullptr;
    PlaneMemory alpha;
    PlaneMemory alphaLow;
    PlaneMemory extra;
    int32_t width = 0;
    int32_t height = 0;
};

void MakePlanes(const TChunkIHDR& header, ResizedPlanes& planes)
{
    BITMAPINFO info = header.DibHeader;
    info.bmiHeader.biWidth = planes.width;
    info.bmiHeader.biHeight = planes.height;
    void* bits = nullptr;
    planes.section.Reset(CreateDIBSection(planes.dc.Get(), &info, DIB_RGB_COLORS, &bits));
    if (!planes.dc || !planes.section) throw EOutOfMemory();
    planes.bits = static_cast<uint8_t*>(bits);
    const size_t pixels = size_t(planes.width) * size_t(planes.height);
    // New pixels are opaque, 0xFFFF in 16-bit alpha.
    if (header.HasAlpha()) planes.alpha = NewPlane(pixels, 255);
    if (header.HasAlphaLow()) planes.alphaLow = NewPlane(pixels, 255);
    const size_t colourBytes = size_t(planes.section.Get()->stride) * size_t(planes.height);
    if (header.BitDepth == 16) planes.extra = NewPlane(colourBytes, 0);
}

// The image keeps its top-left corner.
void CopyKeptRows(const TPNGObject& image, const TChunkIHDR& header, ResizedPlanes& planes)
{
    const int64_t bitCount = header.BitCount();
    const int64_t oldBits = header.Width * bitCount;
    const int64_t newBits = planes.width * bitCount;
    const int32_t stride = planes.section.Get()->stride;
    const int32_t keptRows = std::min(planes.height, header.Height);
    const auto keptColumns = static_cast<size_t>(std::min(planes.width, header.Width));
    for (int32_t line = 0; line < keptRows; ++line) {
        const size_t offset = size_t(stride) * size_t(planes.height - 1 - line);
        CopyRowPrefix(planes.bits + offset, image.ImageRow(line), oldBits, newBits);
        if (planes.extra != nullptr && header.ExtraPlane != nullptr)
            CopyRowPrefix(planes.extra.get() + offset, image.ExtraRow(line), oldBits, newBits);
        const size_t alphaOffset = size_t(planes.width) * size_t(line);
        if (planes.alpha != nullptr && image.AlphaRow(line) != nullptr)
            std::memcpy(planes.alpha.get() + alphaOffset, image.AlphaRow(line), keptColumns);
        if (planes.alphaLow != nullptr && image.AlphaLowRow(line) != nullptr)
            std::memcpy(planes.alphaLow.get() + alphaOffset, image.AlphaLowRow(line), keptColumns);
    }
}

// Swaps the new planes in, with the palette selected as in the old context.
void InstallPlanes(TChunkIHDR& header, ResizedPlanes& planes)
{
    SelectObject(planes.dc.Get(), planes.section.Get());
    if (header.PlanePalette != nullptr) {
        SelectPalette(planes.dc.Get(), header.PlanePalette, false);
        RealizePalette(planes.dc.Get());
    }
    DeleteDC(header.PlaneDC);
    DeleteObject(header.PlaneBitmap);
    header.FreeAlphaPlanes();
    std::free(header.ExtraPlane);
    header.PlaneDC = planes.dc.Release();
    header.RowStride = planes.section.Get()->stride;
    header.PlaneBitmap = planes.section.Release();
    header.ColorPlane = planes.bits;
    header.AlphaPlane = planes.alpha.release();
    header.AlphaLowPlane = planes.alphaLow.release();
    header.ExtraPlane = planes.extra.release();
    header.DibHeader.bmiHeader.biWidth = planes.width;
    header.DibHeader.bmiHeader.biHeight = planes.height;
    header.Width = planes.width;
    header.Height = planes.height;
}

}  // namespace

// Nothing changes unless every new plane could be had.
void TPNGObject::ChangeSize(int32_t newWidth, int32_t newHeight)
{
    // Beyond 65535 the image could be neither written nor read back.
    if (newWidth <= 0 || newHeight <= 0 || newWidth > kMaxImageDimension ||
        newHeight > kMaxImageDimension)
        ReportFailure<EPNGInvalidNewSize>(PngMessage::InvalidNewSize);
    TChunkIHDR& header = HeaderChunk();
    if (!header.ColorPlaneMatchesFields()) ReportFailure<EPngInvalidIHDR>(PngMessage::InvalidIHDR);
    ResizedPlanes planes(header.PlaneDC);
    planes.width = newWidth;
    planes.height = newHeight;
    MakePlanes(header, planes);
    CopyKeptRows(*this, header, planes);
    InstallPlanes(header, planes);
    PlaneCanvas().SetHandle(header.PlaneDC);
}

}  // namespace draxl
