/*
 * Converts between a bitmap object and a packed DIB held in a byte buffer laid out as header,
 * colour table, then rows. PackedDibOf fills in a header from the bitmap's size and bit count and
 * has GetDIBits write the rows into the buffer and the colour table into the local info. It then
 * copies that header and table to the front of the buffer. BitmapFromPackedDib checks the header,
 * the table and the row bytes against the buffer size before creating a section. It then copies
 * the rows across one at a time through Surface::Row.
 */
#include "platform/gdi/PackedDib.h"

#include <algorithm>
#include <cstring>

#include "platform/Exception.h"
#include "platform/gdi/GdiBitmaps.h"
#include "platform/gdi/GdiScope.h"
#include "platform/gdi/GdiSurface.h"

namespace draxl {

namespace {

constexpr size_t kHeaderBytes = sizeof(BITMAPINFOHEADER);

// For more than 8 bits only biClrUsed counts. For indexed formats 0 means a full table, so a 4-bit
// header with biClrUsed 0 gives 16 entries.
uint32_t TableEntries(const BITMAPINFOHEADER& header)
{
    if (header.biBitCount > 8) return header.biClrUsed;
    return header.biClrUsed == 0 ? 1u << header.biBitCount : header.biClrUsed;
}

[[noreturn]] void InvalidDib()
{
    throw Exception("The bitmap data is not valid");
}

}  // namespace

std::vector<uint8_t> PackedDibOf(HBITMAP bitmap)
{
    if (bitmap == nullptr || bitmap->bits == nullptr) return {};
    BITMAPINFO info{};
    BITMAPINFOHEADER& header = info.bmiHeader;
    header.biSize = kHeaderBytes;
    header.biWidth = bitmap->width;
    header.biHeight = bitmap->height;
    header.biPlanes = 1;
    header.biBitCount = bitmap->bitCount;
    header.biCompression = BI_RGB;
    // Indexed bitmaps always get a full table, so 8 bits gives 256 entries and 1024 bytes, and
    // WriteToStream relies on that size.
    const uint32_t entries = header.biBitCount <= 8 ? 1u << header.biBitCount : 0;
    header.biClrUsed = entries;
    const size_t rowBytes = static_cast<size_t>(DibStride(bitmap->width, bitmap->bitCount));
    const size_t tableBytes = entries * sizeof(RGBQUAD);
    std::vector<uint8_t> dib(kHeaderBytes + tableBytes + rowBytes * bitmap->height);
    uint8_t* rows = dib.data() + kHeaderBytes + tableBytes;
    GetDIBits(nullptr, bitmap, 0, static_cast<uint32_t>(bitmap->height), rows, &info,
              DIB_RGB_COLORS);
    header.biSizeImage = static_cast<uint32_t>(rowBytes * bitmap->height);
    // The header is copied into the buffer only after GetDIBits, so anything it wrote into info,
    // and biSizeImage, land there too.
    std::memcpy(dib.data(), &header, kHeaderBytes);
    std::memcpy(dib.data() + kHeaderBytes, info.bmiColors, tableBytes);
    return dib;
}

HBITMAP BitmapFromPackedDib(std::span<const uint8_t> dib, size_t bitsOffset)
{
    BITMAPINFO info{};
    if (dib.size() < kHeaderBytes) InvalidDib();
    std::memcpy(&info.bmiHeader, dib.data(), kHeaderBytes);
    const BITMAPINFOHEADER& header = info.bmiHeader;
    const uint32_t entries = TableEntries(header);
    // biSize may be larger than 40, and the table then starts after it. Capping entries at 256
    // bounds the copy into bmiColors.
    if (header.biSize < kHeaderBytes || header.biSize > dib.size() ||
        !gdi::IsSupportedDibHeader(header) || entries > 256)
        InvalidDib();
    // For example, biSize 40 with 8 bits and biClrUsed 0 puts the table end at 40 + 256 * 4 =
    // 1064.
    const size_t tableEnd = header.biSize + size_t{entries} * sizeof(RGBQUAD);
    if (tableEnd > dib.size()) InvalidDib();
    // Above 8 bits any biClrUsed entries are skipped, not read, but tableEnd still counts them so
    // the rows start after them.
    if (header.biBitCount <= 8)
        std::memcpy(info.bmiColors, dib.data() + header.biSize, entries * sizeof(RGBQUAD));

    const size_t start = bitsOffset != 0 ? bitsOffset : tableEnd;
    // The pointer is clamped to the buffer end so it is never formed past it. SurfaceOfDib
    // supplies the stride and row count that the next check needs.
    const gdi::Surface source = gdi::SurfaceOfDib(&info, dib.data() + std::min(start, dib.size()));
    const size_t rowsBytes =
        static_cast<size_t>(source.stride) * static_cast<size_t>(source.height);
    // start is compared first so the subtraction cannot wrap.
    if (start > dib.size() || dib.size() - start < rowsBytes) InvalidDib();

    BITMAPINFO sectionInfo = info;
    // Both Row calls count rows from the top, so a top-down source copies correctly into this
    // bottom-up section.
    sectionInfo.bmiHeader.biHeight = source.height;
    sectionInfo.bmiHeader.biClrUsed = std::min<uint32_t>(entries, 256);
    void* bits = nullptr;
    // 16-bit data goes through CreateSection16 with false, the same flag NewBitmapOf passes for
    // pf15bit.
    ScopedBitmap bitmap(header.biBitCount == 16
                            ? CreateSection16(source.width, source.height, false)
                            : CreateDIBSection(nullptr, &sectionInfo, DIB_RGB_COLORS, &bits));
    if (!bitmap) throw EOutOfMemory();
    const gdi::Surface target = gdi::SurfaceOf(bitmap.Get());
    for (int32_t y = 0; y < source.height; ++y)
        std::memcpy(target.Row(y), source.Row(y), static_cast<size_t>(source.stride));
    // Until Release, ScopedBitmap owns the section, so an exception after creation deletes it.
    return bitmap.Release();
}

}  // namespace draxl
