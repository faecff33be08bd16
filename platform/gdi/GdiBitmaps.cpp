/*
 * Creates and copies the layer's bitmap objects and reads their pixels back in DIB form.
 * Monochrome and 32-bit compatible bitmaps come from NewDeviceBitmap, with rows padded to 2 bytes
 * and kept top-down; sections and copies come straight from NewBitmap, which zero-fills the pixel
 * memory. CreateDIBitmap and GetDIBits move pixels with gdi::TransferPixels between a surface of a
 * bitmap object and a surface described by a DIB header and its bits. An indexed DIB target takes
 * its colour table from the bitmap's own colours when its indices fit, and otherwise from
 * DefaultColourTable.
 */
#include "platform/gdi/GdiBitmaps.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/gdi/GdiBlit.h"
#include "platform/gdi/GdiScope.h"
#include "platform/gdi/GdiSurface.h"

namespace draxl {

// --- colours -------------------------------------------------------------------

COLORREF ColorToRGB(TColor colour)
{
    // Classic desktop defaults of the system colour indices 0 to 30.
    static constexpr COLORREF kSystemColours[] = {
        RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219),
        RGB(240, 240, 240), RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),
        RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(180, 180, 180), RGB(244, 247, 252),
        RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255), RGB(240, 240, 240),
        RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(0, 0, 0),
        RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),
        RGB(255, 255, 225), RGB(0, 0, 0),       RGB(0, 102, 204),   RGB(185, 209, 234),
        RGB(215, 228, 242), RGB(51, 153, 255),  RGB(240, 240, 240),
    };
    // Non-negative values are already COLORREFs and pass through unchanged. Negative ones are
    // system-colour references, and their low byte indexes the table: low byte 5 gives white, and
    // any index past 30 gives black (0).
    if (colour >= 0) return static_cast<COLORREF>(colour);
    const auto index = static_cast<size_t>(colour & 0xFF);
    return index < std::size(kSystemColours) ? kSystemColours[index] : 0;
}

// --- bitmaps -------------------------------------------------------------------

namespace {

// A zeroed bitmap object; null when the size is unusable or memory is short.
BitmapObject* NewBitmap(int32_t width, int32_t height, uint16_t bitCount, int64_t stride)
{
    // This also catches the -1 that DibStride returns for rows that do not fit 32 bits.
    if (width <= 0 || height <= 0 || stride <= 0) return nullptr;
    void* bits = std::calloc(static_cast<size_t>(stride) * static_cast<size_t>(height), 1);
    if (bits == nullptr) return nullptr;
    auto* bitmap = new (std::nothrow) BitmapObject;
    // The nothrow new turns short memory into null rather than an exception, and the pixel block
    // is freed so nothing is left allocated.
    if (bitmap == nullptr) {
        std::free(bits);
        return nullptr;
    }
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bitCount = bitCount;
    bitmap->stride = static_cast<int32_t>(stride);
    bitmap->bits = static_cast<uint8_t*>(bits);
    return bitmap;
}

// Device bitmaps pad their rows to 2 bytes and keep them top-down. Like the
// platform's, they are limited in size: a huge drawing rectangle then fails
// instead of claiming gigabytes for its masks.
BitmapObject* NewDeviceBitmap(int32_t width, int32_t height, uint16_t bitCount)
{
    // The cap is 2^28 pixels: 20000 x 20000 (4e8) fails, and 16384 x 16384 (exactly 2^28) passes.
    constexpr int64_t kMaxPixels = int64_t{1} << 28;
    // The DIB stride is used only as an overflow check; these rows get their own 2-byte padding
    // below.
    const int64_t dibStride = DibStride(width, bitCount);
    if (dibStride < 0 || int64_t{width} * height > kMaxPixels) return nullptr;
    // Bits are rounded up to a multiple of 16, then turned into bytes. A 1-bit width of 10 gives
    // (10+15)/16*2 = 2 bytes, and a 32-bit width of 17 gives (544+15)/16*2 = 68.
    const int64_t stride = (int64_t{width} * bitCount + 15) / 16 * 2;
    BitmapObject* bitmap = NewBitmap(width, height, bitCount, stride);
    if (bitmap != nullptr) bitmap->topDown = true;
    return bitmap;
}

bool IsMonochromeDevice(const BitmapObject* bitmap)
{
    // Only 1-bit bitmaps that are not DIB sections count, so a 1-bit section does not make a
    // context monochrome.
    return bitmap != nullptr && bitmap->bitCount == 1 && !bitmap->isDibSection;
}

}  // namespace

HBITMAP CreateBitmap(int32_t width, int32_t height, unsigned planes, unsigned bitCount,
                     const void* bits)
{
    // Only single-plane 1-bit bitmaps are made here; any other request gets null.
    if (planes != 1 || bitCount != 1) return nullptr;
    BitmapObject* bitmap = NewDeviceBitmap(width, height, 1);
    if (bitmap == nullptr) return nullptr;
    // Index 0 stays zeroed (black) and index 1 becomes white.
    bitmap->colors[1] = RGBQUAD{255, 255, 255, 0};
    bitmap->colorCount = 2;
    // The caller's bits must hold stride * height bytes in the 2-byte padded, top-down layout.
    if (bits != nullptr)
        std::memcpy(bitmap->bits, bits, static_cast<size_t>(bitmap->stride) * bitmap->height);
    return bitmap;
}

HBITMAP CreateCompatibleBitmap(HDC dc, int32_t width, int32_t height)
{
    // Contexts whose bitmap is a monochrome device bitmap give monochrome bitmaps; null or any
    // other context gives 32-bit ones.
    if (dc != nullptr && IsMonochromeDevice(dc->bitmap))
        return CreateBitmap(width, height, 1, 1, nullptr);
    return NewDeviceBitmap(width, height, 32);
}

HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, uint32_t init, const void* bits,
                       const BITMAPINFO* info, unsigned usage)
{
    // INT32_MIN has no positive int32 counterpart, so rejecting it keeps the negation below
    // defined.
    if (header == nullptr || header->biHeight == INT32_MIN) return nullptr;
    const int32_t height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    HBITMAP bitmap = CreateCompatibleBitmap(dc, header->biWidth, height);
    // Without CBM_INIT, or with any usage other than RGB colours, the zero-filled bitmap is
    // returned as it is.
    if (bitmap == nullptr || (init & CBM_INIT) == 0 || usage != DIB_RGB_COLORS) return bitmap;
    const gdi::Surface source = gdi::SurfaceOfDib(info, bits);
    gdi::Transfer transfer;
    transfer.dest = {0, 0, bitmap->width, bitmap->height};
    transfer.source = {0, 0, bitmap->width, bitmap->height};
    transfer.rop = SRCCOPY;
    // The bitmap is returned whether or not this transfer succeeds.
    gdi::TransferPixels(gdi::SurfaceOf(bitmap), source, transfer);
    return bitmap;
}

BITMAPINFO TopDown32BitInfo(int32_t width, int32_t height)
{
    // The zeroed info leaves the colour counts at 0, and the negative height marks the rows as
    // top-down.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

HBITMAP CreateSection16(int32_t width, int32_t height, bool rgb565)
{
    // No colour table is set here; rgb565 only chooses how the 16-bit pixels are laid out.
    BitmapObject* bitmap = NewBitmap(width, height, 16, DibStride(width, 16));
    if (bitmap == nullptr) return nullptr;
    bitmap->isDibSection = true;
    bitmap->rgb565 = rgb565;
    return bitmap;
}

HBITMAP CopyBitmapObject(HBITMAP bitmap)
{
    // Objects without pixel memory cannot be copied. The copy keeps the same stride, so one memcpy
    // of stride * height bytes moves every row.
    if (bitmap == nullptr || bitmap->bits == nullptr) return nullptr;
    BitmapObject* copy = NewBitmap(bitmap->width, bitmap->height, bitmap->bitCount, bitmap->stride);
    if (copy == nullptr) return nullptr;
    copy->topDown = bitmap->topDown;
    copy->isDibSection = bitmap->isDibSection;
    copy->rgb565 = bitmap->rgb565;
    std::copy_n(bitmap->colors, 256, copy->colors);
    copy->colorCount = bitmap->colorCount;
    std::memcpy(copy->bits, bitmap->bits, static_cast<size_t>(bitmap->stride) * bitmap->height);
    return copy;
}

// --- reading bits --------------------------------------------------------------

namespace {

void DescribeAsDib(const BitmapObject& bitmap, BITMAPINFOHEADER& header)
{
    // The height is always positive here, so the description is of a bottom-up DIB. biSizeImage
    // uses the 4-byte DIB stride, not the object's own stride.
    header = {};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = bitmap.width;
    header.biHeight = bitmap.height;
    header.biPlanes = 1;
    header.biBitCount = bitmap.bitCount;
    header.biCompression = BI_RGB;
    header.biSizeImage =
        static_cast<uint32_t>(DibStride(bitmap.width, bitmap.bitCount) * bitmap.height);
}

}  // namespace

bool DefaultColourTable(uint16_t bitCount, RGBQUAD* table)
{
    // Entries start zeroed, so any entry a palette does not supply stays black.
    PALETTEENTRY entries[256] = {};
    if (bitCount == 1) {
        entries[1] = PALETTEENTRY{255, 255, 255, 0};
    } else {
        ScopedDC dc(CreateCompatibleDC(nullptr));
        // 8-bit tables come from a halftone palette; other counts read the new context's default
        // palette. The scopes release both objects on every return.
        ScopedPalette halftone(bitCount == 8 ? CreateHalftonePalette(dc.Get()) : nullptr);
        if (!dc || (bitCount == 8 && !halftone)) return false;
        GetPaletteEntries(halftone ? halftone.Get() : dc.Get()->palette, 0, 256, entries);
    }
    // Entries are reordered into RGBQUAD's blue-green-red layout; there are 1 << bitCount of them,
    // so 2 for 1 bit and 256 for 8.
    for (unsigned i = 0; i < (1u << bitCount); ++i)
        table[i] = RGBQUAD{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
    return true;
}

namespace {

// The bitmap's indices fit a DIB of that bit count and go there as they are.
bool KeepsIndices(const BitmapObject& bitmap, uint16_t bitCount)
{
    // A zero colorCount marks bitmaps without a table, such as the 32-bit device ones, whose
    // pixels must be converted instead.
    return bitmap.bitCount <= bitCount && bitmap.colorCount > 0;
}

// Fills the DIB's colour table; false when memory is short.
bool FillColourTable(const BitmapObject& bitmap, BITMAPINFO& info)
{
    const uint16_t bitCount = info.bmiHeader.biBitCount;
    // The table is cleared first, so entries beyond the bitmap's own colours stay black: a
    // 2-colour bitmap read as 8-bit fills entries 0 and 1, and the other 254 are zero.
    std::fill_n(info.bmiColors, 1u << bitCount, RGBQUAD{});
    if (!KeepsIndices(bitmap, bitCount)) return DefaultColourTable(bitCount, info.bmiColors);
    std::copy_n(bitmap.colors, std::min<uint32_t>(bitmap.colorCount, 1u << bitCount),
                info.bmiColors);
    return true;
}

}  // namespace

int GetDIBits(HDC, HBITMAP bitmap, uint32_t start, uint32_t lines, void* bits, BITMAPINFO* info,
              unsigned usage)
{
    if (bitmap == nullptr || bitmap->bits == nullptr || info == nullptr || usage != DIB_RGB_COLORS)
        return 0;
    // With null bits only the header is filled, as GetObject-style sizing, and the colour table is
    // left untouched.
    if (bits == nullptr) {
        DescribeAsDib(*bitmap, info->bmiHeader);
        return bitmap->height;
    }
    const BITMAPINFOHEADER& header = info->bmiHeader;
    if (!gdi::IsSupportedDibHeader(header) || start >= static_cast<uint32_t>(bitmap->height))
        return 0;
    // Lines are clamped to the rows left from start: with height 100, start 90 and 50 lines, 10
    // rows are copied.
    const auto count =
        static_cast<int32_t>(std::min<int64_t>(lines, bitmap->height - int64_t{start}));
    if (count == 0) return 0;

    const bool indexed = header.biBitCount <= 8;
    if (indexed && !FillColourTable(*bitmap, *info)) return 0;
    gdi::Transfer transfer;
    // When copyIndices is unset, TransferPixels converts the bitmap's pixels to the target format
    // instead of copying their indices.
    transfer.copyIndices = indexed && KeepsIndices(*bitmap, header.biBitCount);
    transfer.rop = SRCCOPY;
    gdi::Surface target = gdi::SurfaceOfDib(info, bits);
    // Trimming the target to count rows means bits needs to hold only those rows.
    target.height = count;
    // Scan lines of a bottom-up DIB are numbered from the bitmap's bottom row.
    const int64_t top = target.topDown ? int64_t{start} : int64_t{bitmap->height} - start - count;
    transfer.dest = {0, 0, target.width, count};
    transfer.source = {0, top, target.width, count};
    return gdi::TransferPixels(target, gdi::SurfaceOf(bitmap), transfer) ? count : 0;
}

int GetObject(HGDIOBJ object, int size, void* out)
{
    if (out == nullptr) return 0;
    // The casts pick the object's kind, and a null object fails both and returns 0.
    if (auto* bitmap = dynamic_cast<BitmapObject*>(object)) {
        if (size < static_cast<int>(sizeof(BITMAP))) return 0;
        BITMAP description;
        description.bmWidth = bitmap->width;
        description.bmHeight = bitmap->height;
        description.bmWidthBytes = bitmap->stride;
        description.bmPlanes = 1;
        description.bmBitsPixel = bitmap->bitCount;
        // Only sections expose their pixel pointer; device bitmaps report null even though they
        // have memory.
        description.bmBits = bitmap->isDibSection ? bitmap->bits : nullptr;
        std::memcpy(out, &description, sizeof description);
        return sizeof description;
    }
    if (auto* palette = dynamic_cast<PaletteObject*>(object)) {
        // Palettes report only their entry count, as 2 bytes, so counts above 65535 wrap.
        if (size < 2) return 0;
        const auto count = static_cast<uint16_t>(palette->entries.size());
        std::memcpy(out, &count, 2);
        return 2;
    }
    return 0;
}

}  // namespace draxl
