// Bitmaps as a packed DIB: a 40-byte information header, the colour table
// and the rows, the layout of bitmap files after their file header and of
// bitmap data on desktop clipboards.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/gdi/Gdi.h"

namespace draxl {

// The bitmap's pixels at its own bit count (device bitmaps give 32 bits,
// 5-6-5 pixels become 5-5-5), rows bottom-up. Empty for a null bitmap.
std::vector<uint8_t> PackedDibOf(HBITMAP bitmap);

// A new bottom-up section with the DIB's pixels (1, 4, 8, 16, 24 or 32 bits,
// uncompressed). bitsOffset, when not 0, is where the rows start. Raises
// Exception for data that is not such a DIB, EOutOfMemory when the section
// cannot be had.
HBITMAP BitmapFromPackedDib(std::span<const uint8_t> dib, size_t bitsOffset = 0);

}  // namespace draxl
