// Device bitmaps (monochrome and screen-compatible), conversion between
// bitmaps and DIB bits, bitmap descriptions, and the class library's colour
// values with their system colours.
#pragma once

#include <cstdint>

#include "platform/gdi/Gdi.h"

namespace draxl {

// --- colours of the class library ----------------------------------------------

// A colour value, or a system colour when negative (0x80000000 | index).
using TColor = int32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;
constexpr TColor clBtnFace = static_cast<TColor>(0x8000000F);
constexpr TColor clWindow = static_cast<TColor>(0x80000005);
constexpr TColor clWindowText = static_cast<TColor>(0x80000008);

// System colours become their current colour value; others pass unchanged.
COLORREF ColorToRGB(TColor colour);

// --- bitmaps -------------------------------------------------------------------

constexpr uint32_t CBM_INIT = 4;

// Device bitmaps hold at most 2^28 pixels; larger ones are refused (null).

// A monochrome device bitmap (planes 1, one bit per pixel; null for any other
// format). bits, when given, holds top-down rows padded to 2 bytes.
HBITMAP CreateBitmap(int32_t width, int32_t height, unsigned planes, unsigned bitCount,
                     const void* bits);
// A black device bitmap of the screen's 32 bits per pixel, or a monochrome
// one when dc holds a monochrome bitmap (as a fresh memory context does).
HBITMAP CreateCompatibleBitmap(HDC dc, int32_t width, int32_t height);
// A bitmap compatible with dc of the header's size; with CBM_INIT it receives
// the DIB's pixels.
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, uint32_t init, const void* bits,
                       const BITMAPINFO* info, unsigned usage);
// The header of a 32-bit BI_RGB DIB with rows top-down, the layout in which
// sections are drawn on row by row.
BITMAPINFO TopDown32BitInfo(int32_t width, int32_t height);
// A zeroed 16-bit section, 5-5-5 or 5-6-5, rows bottom-up.
HBITMAP CreateSection16(int32_t width, int32_t height, bool rgb565);
// A new bitmap of the same kind, size and pixels; null when memory is short.
HBITMAP CopyBitmapObject(HBITMAP bitmap);

// Fills lines scan lines from start (counted from the bottom for a bottom-up
// DIB) of the DIB described by info (1, 4, 8, 16, 24 or 32 bits) from the
// bitmap, and for up to 8 bits its colour table: the bitmap's own table when
// its indices fit, else a default table the pixels are matched to. Without
// bits only info's header is filled. Returns the lines filled, 0 on failure.
int GetDIBits(HDC dc, HBITMAP bitmap, uint32_t start, uint32_t lines, void* bits, BITMAPINFO* info,
              unsigned usage);

// The colour table a new bitmap of up to 8 bits starts with, and that
// deeper pixels are matched to: black and white, the sixteen colours of a
// fresh context's palette, or the halftone palette. Fills 2^bitCount entries;
// false when memory is short.
bool DefaultColourTable(uint16_t bitCount, RGBQUAD* table);

// Describes a bitmap (BITMAP, size at least sizeof(BITMAP)) or a palette
// (its entry count as 16 bits). Returns the bytes written, 0 for anything
// else.
int GetObject(HGDIOBJ object, int size, void* out);

}  // namespace draxl
