/*
 * Moves pictures between images and bitmaps. From a handle, CopyFromBitmapHandle checks the BITMAP
 * description and clears the chunks. BuildFromBitmap then adds a header whose planes GetDIBits
 * fills, a palette for indexed bitmaps, a transparency chunk when asked, image data and an end
 * chunk, and a throw clears the chunks again. Towards a TBitmap, CopyTo picks a pixel format from
 * the header and transparency, sizes the bitmap and draws the image onto its canvas.
 */
#include <cstdlib>
#include <memory>

#include "platform/gdi/GdiBitmaps.h"
#include "platform/gdi/GdiScope.h"
#include "platform/graphics/Bitmap.h"
#include "png/ChunkIDAT.h"
#include "png/PngObject.h"
#include "png/chunks/PaletteChunks.h"
#include "png/render/Render.h"

namespace draxl {

namespace {

bool IsConvertibleBitmap(const BITMAP& description)
{
    // INT32_MIN is refused because the absolute value of the height is taken later and has no
    // int32 form for it.
    return IsTransferBitCount(description.bmBitsPixel) && description.bmWidth > 0 &&
           description.bmHeight != 0 && description.bmHeight != INT32_MIN;
}

// The logical palette of the colour table GetDIBits filled.
HPALETTE PaletteFromTable(const TChunkIHDR& header, int entries)
{
    PALETTEENTRY palette[256] = {};
    for (int i = 0; i < entries; ++i) {
        const RGBQUAD& c = header.DibHeader.bmiColors[i];
        // RGBQUAD stores blue, green, red; the entry is reordered to red, green, blue with flags
        // 0.
        palette[i] = PALETTEENTRY{c.rgbRed, c.rgbGreen, c.rgbBlue, 0};
    }
    HPALETTE handle = CreatePalette({palette, static_cast<size_t>(entries)});
    if (handle == nullptr) throw EOutOfMemory();
    return handle;
}

TPixelFormat BitmapFormatFor(const TPNGObject& image)
{
    const TChunkIHDR& header = image.HeaderChunk();
    // Partial transparency always gives 24 bits, whatever the depth; otherwise, for example, 2-bit
    // data widens to 4 bits, and 8-bit colour type 4 or 6 reaches the throw.
    if (image.TransparencyKind() == draxl::TransparencyKind::Partial) return TPixelFormat::pf24bit;
    switch (header.BitDepth) {
        case 1:
            return TPixelFormat::pf1bit;
        case 2:
        case 4:
            return TPixelFormat::pf4bit;
        case 8:
        case 16:
            if (header.ColorType == 0 || header.ColorType == 2) return TPixelFormat::pf24bit;
            if (header.ColorType == 3) return TPixelFormat::pf8bit;
            break;
        default:
            break;
    }
    throw Exception("");
}

}  // namespace

void HeaderFromBitmap(TChunkIHDR& header, HBITMAP bitmap, const BITMAP& description)
{
    // An 8-bit bitmap becomes an indexed image of depth 8 (colour type 3); a 16-bit or deeper
    // bitmap becomes 8-bit colour type 2.
    const bool indexed = description.bmBitsPixel < 16;
    header.Width = description.bmWidth;
    // A negative height marks a top-down bitmap; the image takes only its magnitude.
    header.Height = std::abs(description.bmHeight);
    header.BitDepth = indexed ? static_cast<uint8_t>(description.bmBitsPixel) : 8;
    header.ColorType = indexed ? 3 : 2;
    header.CompressionMethod = 0;
    header.InterlaceMethod = 0;
    header.PreparePlanes();
    // Without planes there is nowhere for pixels to go, so the header stays as set.
    if (!header.HasPlanes()) return;
    ScopedDC dc(CreateCompatibleDC(nullptr));
    // The planes have the bitmap's size and a format GetDIBits knows, so
    // only a shortage of memory makes it fail.
    if (GetDIBits(dc.Get(), bitmap, 0, static_cast<uint32_t>(header.Height), header.ColorPlane,
                  &header.DibHeader, DIB_RGB_COLORS) == 0)
        throw EOutOfMemory();
}

// A handle that describes no usable bitmap leaves the image empty; so does a
// bitmap too large for an image, with EPNGSizeExceeds, and any failure on the
// way.
void TPNGObject::CopyFromBitmapHandle(HBITMAP bitmap, bool transparent, COLORREF transparentColour)
{
    BITMAP description{};
    const bool usable = GetObject(bitmap, sizeof description, &description) != 0 &&
                        IsConvertibleBitmap(description);
    ClearChunks();
    if (!usable) return;
    if (description.bmWidth > kMaxImageDimension ||
        std::abs(description.bmHeight) > kMaxImageDimension)
        ReportFailure<EPNGSizeExceeds>(PngMessage::SizeExceeds);
    // Partly built chunks are dropped before the exception goes on.
    try {
        BuildFromBitmap(bitmap, description, transparent, transparentColour);
    } catch (...) {
        ClearChunks();
        throw;
    }
}

void TPNGObject::BuildFromBitmap(HBITMAP bitmap, const BITMAP& description, bool transparent,
                                 COLORREF transparentColour)
{
    auto header = NewChunk<TChunkIHDR>(*this);
    HeaderFromBitmap(*header, bitmap, description);
    // The header is filled before adoption, so UsesPalette and BitCount already reflect the
    // bitmap.
    const TChunkIHDR& added = *AdoptChunk(std::move(header));
    auto* palette = added.UsesPalette ? AppendNewChunk<TChunkPLTE>() : nullptr;
    auto* transparency = transparent ? AppendNewChunk<TChunktRNS>() : nullptr;
    AppendNewChunk<TChunkIDAT>();
    AppendNewChunk<TChunkIEND>();

    if (palette != nullptr) {
        // A BitCount of 4 gives 16 entries.
        const int entries = 1 << added.BitCount();
        palette->EntryCount = entries;
        // Copying the entries back also gives the plane's section the table.
        ApplyPaletteHandle(PaletteFromTable(added, entries), true);
    }
    if (transparency != nullptr) transparency->SetKeyColor(transparentColour);
}

void TPNGObject::CopyTo(TPersistent& dest) const
{
    if (auto* image = dynamic_cast<TPNGObject*>(&dest)) {
        image->CopyFrom(this);
        return;
    }
    auto* bitmap = dynamic_cast<TBitmap*>(&dest);
    // Other destinations, and images without a header, go to the base class copy.
    if (bitmap == nullptr || !HasHeader()) return TGraphic::CopyTo(dest);
    bitmap->SetPixelFormat(BitmapFormatFor(*this));
    bitmap->SetWidth(Width());
    bitmap->SetHeight(Height());
    // Drawing reads the planes and leaves the image as it is.
    bitmap->Canvas().Draw(0, 0, const_cast<TPNGObject&>(*this));
    // Binary transparency carries over as the bitmap's transparent colour.
    if (TransparencyKind() == draxl::TransparencyKind::Binary) {
        bitmap->SetTransparentColor(static_cast<TColor>(KeyColor()));
        bitmap->SetTransparent(true);
    }
}

bool TPNGObject::CopyFromBitmap(const TPersistent* source)
{
    const auto* bitmap = dynamic_cast<const TBitmap*>(source);
    // False only for a source that is not a TBitmap; a conversion that leaves the image empty
    // still returns true.
    if (bitmap == nullptr) return false;
    CopyFromBitmapHandle(bitmap->Handle(), bitmap->IsTransparent(),
                         ColorToRGB(bitmap->TransparentColor()));
    return true;
}

}  // namespace draxl
