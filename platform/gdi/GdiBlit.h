// Block transfers between bitmaps of our software GDI: plain, stretched and
// from caller-held DIB bits, with the raster operations and stretch modes the
// image library draws with.
#pragma once

#include <cstdint>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/RasterOps.h"

namespace draxl {

// Stretch modes. BLACKONWHITE, WHITEONBLACK and COLORONCOLOR take the nearest
// source pixel; HALFTONE maps each source pixel to a block of destination
// pixels: it averages the covered source area when shrinking and replicates
// pixels when enlarging.
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;

// Each returns the previous value; CLR_INVALID or 0 when dc is null or the
// mode is unknown.
COLORREF SetBkColor(HDC dc, COLORREF colour);
COLORREF SetTextColor(HDC dc, COLORREF colour);
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);

// Pixels of the bitmap selected into the source context go to the bitmap of
// the destination context, clipped to both bitmaps. Extents of opposite signs
// mirror the image. Colour pixels become 1 in a monochrome bitmap where they
// equal the source context's background colour; monochrome pixels drawn into
// colour take the destination context's text colour (0) and background
// colour (1). A copy between bitmaps of one format takes whole pixels;
// colours converted into 32-bit pixels leave their fourth byte as it is.
// False for a null context, an unknown raster operation or a destination
// without pixels of its own.
bool StretchBlt(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
                int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight,
                uint32_t rop);
bool BitBlt(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
            int32_t sourceX, int32_t sourceY, uint32_t rop);

// Like StretchBlt with SRCCOPY, taking the nearest source pixel in every
// stretch mode, except that source pixels of the transparent colour leave the
// destination as it is.
bool TransparentBlt(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
                    int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight,
                    COLORREF transparent);

// Like StretchBlt with a DIB held by the caller as the source, except that
// a monochrome destination takes the nearer of black and white for each
// pixel, as CreateDIBitmap does. For a bottom-up DIB sourceY counts from the
// bottom row. Returns the number of source rows, 0 on failure.
int StretchDIBits(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX,
                  int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight, const void* bits,
                  const BITMAPINFO* info, unsigned usage, uint32_t rop);

}  // namespace draxl
