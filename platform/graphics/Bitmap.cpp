/*
 * TBitmap keeps at most one bitmap selected into its own memory DC, and its canvas draws on that
 * DC. Install is where bitmaps are swapped: it selects the DC's original bitmap back before
 * deleting the old one, then selects the new one. Rebuild makes a bitmap of a new format, filled
 * white, and blits the old pixels into it. Streams use a 14-byte file header followed by a packed
 * DIB. The clipboard exchanges CF_BITMAP copies, plus a palette for indexed bitmaps.
 */
#include "platform/graphics/Bitmap.h"

#include <cstring>
#include <vector>

#include "platform/Exception.h"
#include "platform/gdi/GdiBlit.h"
#include "platform/gdi/GdiScope.h"
#include "platform/gdi/GdiSurface.h"
#include "platform/gdi/PackedDib.h"
#include "platform/os/Streams.h"

namespace draxl {

namespace {

constexpr size_t kFileHeaderBytes = 14;

// pf15bit and pf16bit both give 16, and every other format not listed, pfDevice included, gives
// 32.
uint16_t BitCountOf(TPixelFormat format)
{
    switch (format) {
        case TPixelFormat::pf1bit:
            return 1;
        case TPixelFormat::pf4bit:
            return 4;
        case TPixelFormat::pf8bit:
            return 8;
        case TPixelFormat::pf15bit:
        case TPixelFormat::pf16bit:
            return 16;
        case TPixelFormat::pf24bit:
            return 24;
        default:
            return 32;
    }
}

// A 16-bit object splits on rgb565, and 32 bits splits on whether it is a DIB section.
TPixelFormat FormatOf(const BitmapObject& bitmap)
{
    switch (bitmap.bitCount) {
        case 1:
            return TPixelFormat::pf1bit;
        case 4:
            return TPixelFormat::pf4bit;
        case 8:
            return TPixelFormat::pf8bit;
        case 16:
            return bitmap.rgb565 ? TPixelFormat::pf16bit : TPixelFormat::pf15bit;
        case 24:
            return TPixelFormat::pf24bit;
        default:
            return bitmap.isDibSection ? TPixelFormat::pf32bit : TPixelFormat::pfDevice;
    }
}

HBITMAP NewBitmapOf(TPixelFormat format, int32_t width, int32_t height)
{
    switch (format) {
        case TPixelFormat::pfDevice:
            return CreateCompatibleBitmap(nullptr, width, height);
        case TPixelFormat::pf15bit:
        case TPixelFormat::pf16bit:
            return CreateSection16(width, height, format == TPixelFormat::pf16bit);
        default:
            break;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = BitCountOf(format);
    info.bmiHeader.biCompression = BI_RGB;
    // A null return here or from the creators becomes EOutOfMemory in Rebuild.
    if (info.bmiHeader.biBitCount <= 8 &&
        !DefaultColourTable(info.bmiHeader.biBitCount, info.bmiColors))
        return nullptr;
    void* bits = nullptr;
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits);
}

// New bitmaps start white, the colour of a fresh canvas.
void FillWhite(BitmapObject& bitmap)
{
    // 0xFF in every byte is white for 16, 24 and 32 bits. For 1 and 4 bits it makes every pixel
    // the highest index. For 8 bits the first pure-white table entry is used, and index 255 is
    // used when there is none.
    uint8_t fill = 0xFF;
    if (bitmap.bitCount == 8) {
        for (uint32_t i = 0; i < bitmap.colorCount; ++i) {
            const RGBQUAD& c = bitmap.colors[i];
            if (c.rgbRed == 255 && c.rgbGreen == 255 && c.rgbBlue == 255) {
                fill = static_cast<uint8_t>(i);
                break;
            }
        }
    }
    // stride times height covers the row padding as well.
    std::memset(bitmap.bits, fill, static_cast<size_t>(bitmap.stride) * bitmap.height);
}

void StoreLittle32(uint8_t* at, uint32_t value)
{
    // The least significant byte comes first, so 0x00000436 is stored as 36 04 00 00.
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t LoadLittle32(const uint8_t* at)
{
    // at[3] is widened before the 24-bit shift so a high top byte does not overflow int.
    return at[0] | (at[1] << 8) | (at[2] << 16) | (uint32_t{at[3]} << 24);
}

[[noreturn]] void InvalidBitmapData()
{
    throw Exception("The bitmap data is not valid");
}

}  // namespace

TBitmap::TBitmap() : dc_(CreateCompatibleDC(nullptr))
{
    if (dc_ == nullptr) throw EOutOfMemory();
    // The DC's original bitmap is kept so that Install and ReleaseHandle can select it back before
    // giving up the current one.
    stockBitmap_ = dc_->bitmap;
    canvas_.SetHandle(dc_);
}

TBitmap::~TBitmap()
{
    // The bitmap is deleted here while dc_ still exists.
    Install(nullptr, format_, 0, 0);
    DeleteDC(dc_);
}

void TBitmap::Install(HBITMAP bitmap, TPixelFormat format, int32_t width, int32_t height)
{
    // The stock bitmap is selected first because the owned bitmap is still selected into dc_ and
    // must not be deleted while it is.
    if (bitmap_ != nullptr) {
        SelectObject(dc_, stockBitmap_);
        DeleteObject(bitmap_);
    }
    bitmap_ = bitmap;
    format_ = format;
    width_ = width < 0 ? 0 : width;
    height_ = height < 0 ? 0 : height;
    if (bitmap_ != nullptr) SelectObject(dc_, bitmap_);
}

void TBitmap::Rebuild(TPixelFormat format, int32_t width, int32_t height)
{
    // A non-positive size drops the bitmap but still records the format. Negative sizes are stored
    // as 0.
    if (width <= 0 || height <= 0) {
        Install(nullptr, format, width, height);
        return;
    }
    ScopedBitmap fresh(NewBitmapOf(format, width, height));
    if (!fresh) throw EOutOfMemory();
    FillWhite(*fresh.Get());
    // Old pixels land at the top left at the old size, so any area the new size adds stays white.
    if (bitmap_ != nullptr) {
        // Both bitmaps are usable, so only a shortage of memory fails the copy.
        ScopedDC dc(CreateCompatibleDC(nullptr));
        ScopedSelection selection(dc.Get(), fresh.Get());
        SetStretchBltMode(dc.Get(), COLORONCOLOR);
        if (!BitBlt(dc.Get(), 0, 0, width_, height_, dc_, 0, 0, SRCCOPY)) throw EOutOfMemory();
    }
    // Install comes only after the blit, because it deletes the old bitmap that the blit reads
    // from.
    Install(fresh.Release(), format, width, height);
}

void TBitmap::SetPixelFormat(TPixelFormat format)
{
    if (format == format_) return;
    // Without a bitmap the format is only recorded, for the next Rebuild.
    if (bitmap_ == nullptr) {
        format_ = format;
        return;
    }
    Rebuild(format, width_, height_);
}

void TBitmap::SetHandle(HBITMAP bitmap)
{
    // Without this check, Install would delete the very bitmap it is about to select.
    if (bitmap == bitmap_) return;
    if (bitmap == nullptr) {
        Install(nullptr, format_, 0, 0);
        return;
    }
    // The object's ownership passes to this TBitmap, and its format and size are read from the
    // object.
    Install(bitmap, FormatOf(*bitmap), bitmap->width, bitmap->height);
}

HBITMAP TBitmap::ReleaseHandle()
{
    HBITMAP bitmap = bitmap_;
    // Ownership goes back to the caller without deletion, and format_ is kept.
    if (bitmap != nullptr) SelectObject(dc_, stockBitmap_);
    bitmap_ = nullptr;
    width_ = 0;
    height_ = 0;
    return bitmap;
}

void TBitmap::CopyFrom(const TPersistent* source)
{
    if (source == this) return;
    if (source == nullptr) {
        Install(nullptr, format_, 0, 0);
        return;
    }
    const auto* other = dynamic_cast<const TBitmap*>(source);
    if (other == nullptr) return TGraphic::CopyFrom(source);
    HBITMAP copy = nullptr;
    if (other->bitmap_ != nullptr) {
        // Each TBitmap owns its own copy, so deleting one never frees the other's bitmap.
        copy = CopyBitmapObject(other->bitmap_);
        if (copy == nullptr) throw EOutOfMemory();
    }
    Install(copy, other->format_, other->width_, other->height_);
    // The stored value is copied, so clDefault stays a default that is read from the copied
    // pixels.
    transparentColor_ = other->transparentColor_;
    SetTransparent(other->IsTransparent());
}

void TBitmap::Paint(TCanvas& canvas, const TRect& rect)
{
    if (bitmap_ == nullptr) return;
    const int64_t width = int64_t{rect.Right} - rect.Left;
    const int64_t height = int64_t{rect.Bottom} - rect.Top;
    // Extents are taken in 64 bits, and a rectangle whose extent does not fit in 32 bits draws
    // nothing. For example, Left -2147483648 and Right 2147483647 give 4294967295.
    if (width != static_cast<int32_t>(width) || height != static_cast<int32_t>(height)) return;
    const auto w = static_cast<int32_t>(width);
    const auto h = static_cast<int32_t>(height);
    if (IsTransparent())
        TransparentBlt(canvas.Handle(), rect.Left, rect.Top, w, h, dc_, 0, 0, width_, height_,
                       ColorToRGB(TransparentColor()));
    else
        StretchBlt(canvas.Handle(), rect.Left, rect.Top, w, h, dc_, 0, 0, width_, height_, SRCCOPY);
}

TColor TBitmap::TransparentColor() const
{
    if (transparentColor_ != clDefault || bitmap_ == nullptr) return transparentColor_;
    const gdi::Surface surface = gdi::SurfaceOf(bitmap_);
    // Row counts from the top, so height - 1 and x 0 is the bottom-left pixel, turned into a
    // colour through the surface's format.
    const uint32_t value = gdi::ReadValue(surface, surface.Row(surface.height - 1), 0);
    return static_cast<TColor>(gdi::ValueToColour(surface, value));
}

// --- files -------------------------------------------------------------------

void TBitmap::WriteToStream(TStream& stream)
{
    const std::vector<uint8_t> dib = PackedDibOf(bitmap_);
    if (dib.empty()) return;
    const uint16_t bitCount = bitmap_->bitCount;
    // This matches the full table PackedDibOf writes, so offset 10 points at the rows; for 8 bits
    // it is 14 + 40 + 1024 = 1078.
    const size_t tableBytes = bitCount <= 8 ? (size_t{1} << bitCount) * sizeof(RGBQUAD) : 0;
    // Bytes 2 to 5 hold the file size and 10 to 13 the row offset. The reserved bytes stay zero
    // from the initializer.
    uint8_t header[kFileHeaderBytes] = {'B', 'M'};
    StoreLittle32(header + 2, static_cast<uint32_t>(kFileHeaderBytes + dib.size()));
    StoreLittle32(header + 10,
                  static_cast<uint32_t>(kFileHeaderBytes + sizeof(BITMAPINFOHEADER) + tableBytes));
    stream.Write(header, kFileHeaderBytes);
    stream.Write(dib.data(), static_cast<int64_t>(dib.size()));
}

void TBitmap::ReadFromStream(TStream& stream)
{
    const int64_t available = stream.Size() - stream.Position();
    // An exhausted stream clears the bitmap rather than raising.
    if (available <= 0) {
        Install(nullptr, format_, 0, 0);
        return;
    }
    uint8_t header[kFileHeaderBytes];
    if (stream.Read(header, kFileHeaderBytes) != static_cast<int64_t>(kFileHeaderBytes) ||
        header[0] != 'B' || header[1] != 'M')
        InvalidBitmapData();
    // available is at least 14 here, since a shorter stream fails the header read above.
    std::vector<uint8_t> dib(static_cast<size_t>(available) - kFileHeaderBytes);
    // The buffer is cut to the bytes actually read, which BitmapFromPackedDib then checks against
    // the header.
    dib.resize(static_cast<size_t>(stream.Read(dib.data(), static_cast<int64_t>(dib.size()))));
    const uint32_t offset = LoadLittle32(header + 10);
    // The file offset counts from the file start, so 14 is taken off to index into dib. A value of
    // 14 or less lets the rows follow the table.
    const size_t bitsOffset = offset > kFileHeaderBytes ? offset - kFileHeaderBytes : 0;
    // If BitmapFromPackedDib raises, the current bitmap is left as it was.
    SetHandle(BitmapFromPackedDib(dib, bitsOffset));
}

// --- clipboard ---------------------------------------------------------------

void TBitmap::ReadClipboardFormat(TClipboardFormat format, THandle data, HPALETTE)
{
    // Our bitmaps carry their colour table, so the palette adds nothing.
    auto* object = reinterpret_cast<GdiObject*>(data);
    // Only a CF_BITMAP handle to a bitmap object is accepted. A copy is installed, so the
    // clipboard keeps its own object.
    auto* bitmap = format == CF_BITMAP ? dynamic_cast<BitmapObject*>(object) : nullptr;
    if (bitmap == nullptr) throw Exception("Unsupported clipboard format");
    HBITMAP copy = CopyBitmapObject(bitmap);
    if (copy == nullptr) throw EOutOfMemory();
    SetHandle(copy);
}

void TBitmap::WriteClipboardFormat(TClipboardFormat& format, THandle& data, HPALETTE& palette)
{
    // The outputs are set first, so without a bitmap the caller gets CF_BITMAP, a zero handle and
    // no palette.
    format = CF_BITMAP;
    data = 0;
    palette = nullptr;
    if (bitmap_ == nullptr) return;
    ScopedBitmap copy(CopyBitmapObject(bitmap_));
    if (!copy) throw EOutOfMemory();
    // The palette repeats the table entries in use, with flags 0.
    if (bitmap_->bitCount <= 8 && bitmap_->colorCount > 0) {
        PALETTEENTRY entries[256];
        for (uint32_t i = 0; i < bitmap_->colorCount; ++i) {
            const RGBQUAD& c = bitmap_->colors[i];
            entries[i] = PALETTEENTRY{c.rgbRed, c.rgbGreen, c.rgbBlue, 0};
        }
        palette = CreatePalette({entries, bitmap_->colorCount});
    }
    // Ownership of the copy passes to the caller through data.
    data = reinterpret_cast<THandle>(copy.Release());
}

}  // namespace draxl
