// Routines shared by drawing, pixel access and bitmap conversion.
#pragma once

#include <cstdint>

#include "platform/gdi/Gdi.h"
#include "platform/graphics/Graphics.h"
#include "png/ChunkIHDR.h"

namespace draxl {

// Draws a DIB so that every pixel of the key colour leaves the destination
// showing through, stretched to fill rect.
void PaintKeyed(HDC dc, const void* bits, const BITMAPINFOHEADER& header, COLORREF key,
                const TRect& rect, const BITMAPINFO& info);

// Makes header a bitmap's image: fields from the description, planes
// prepared and filled with the bitmap's pixels and colour table.
void HeaderFromBitmap(TChunkIHDR& header, HBITMAP bitmap, const BITMAP& description);

// Width and height of a rectangle; false when one does not fit 32 bits.
bool RectExtent(const TRect& rect, int32_t& width, int32_t& height);

// The field of pixel x in a packed row of 1, 4 or 8 bits per pixel.
inline uint8_t PackedField(const uint8_t* row, int32_t x, int bitCount)
{
    const int perByte = 8 / bitCount;
    const int shift = 8 - bitCount - (x % perByte) * bitCount;
    return static_cast<uint8_t>((row[x / perByte] >> shift) & ((1 << bitCount) - 1));
}

}  // namespace draxl
