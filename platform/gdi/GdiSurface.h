// Pixel memory seen the same way whether it belongs to a bitmap object or to
// a caller's DIB, and the one transfer routine behind every blit and bitmap
// conversion of the platform layer. Internal to the platform layer.
#pragma once

#include <cstdint>

#include "platform/gdi/Gdi.h"

namespace draxl::gdi {

struct Surface {
    uint8_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    uint16_t bitCount = 0;  // 1, 4, 8, 16, 24 or 32
    bool topDown = false;
    bool rgb565 = false;
    bool monochrome = false;          // a device bitmap of black and white, not a DIB
    const RGBQUAD* colors = nullptr;  // 2^bitCount entries when indexed
    uint32_t colorCount = 0;          // entries in use, matched against

    bool Valid() const { return bits != nullptr && width > 0 && height > 0; }
    bool Indexed() const { return bitCount <= 8; }
    uint8_t* Row(int32_t y) const;  // row y counted from the top
};

Surface SurfaceOf(const BitmapObject* bitmap);
// A DIB given by its header and bits; invalid (no bits) for formats we do not
// read: compressed, a bit count other than 1, 4, 8, 16, 24, 32, or no rows.
Surface SurfaceOfDib(const BITMAPINFO* info, const void* bits);
// True for the DIB headers we read: uncompressed, 1, 4, 8, 16, 24 or 32 bits,
// a positive width and some rows.
bool IsSupportedDibHeader(const BITMAPINFOHEADER& header);

uint32_t ReadValue(const Surface& surface, const uint8_t* row, int32_t x);
void WriteValue(const Surface& surface, uint8_t* row, int32_t x, uint32_t value);
COLORREF ValueToColour(const Surface& surface, uint32_t value);

// A rectangle in top-down pixel coordinates; a negative extent mirrors.
struct Area {
    int64_t x = 0;
    int64_t y = 0;
    int64_t width = 0;
    int64_t height = 0;
};

struct Transfer {
    Area dest;
    Area source;
    uint32_t rop = 0;        // SRCCOPY, SRCAND, SRCPAINT or NOTSRCCOPY
    bool halftone = false;   // resample instead of taking the nearest pixel
    bool monoByKey = false;  // a monochrome destination is 1 where the source has key
    bool skipKey = false;    // source pixels of colour key leave the destination as it is
    COLORREF key = 0;
    bool copyIndices = false;  // indexed to indexed: keep the index, not the colour
    // Colours of the 0 and 1 bits of a monochrome source drawn into colour.
    COLORREF monoZero = 0;
    COLORREF monoOne = 0xFFFFFF;
};

// Copies and combines pixels, clipped to both surfaces. False for an
// unknown raster operation or an invalid surface.
bool TransferPixels(const Surface& dest, const Surface& source, const Transfer& transfer);

bool IsKnownRop(uint32_t rop);

// While one lives, every transfer takes the routine that reads and writes
// each pixel through its format: the reference that the routines made for
// common formats and factors must match pixel for pixel. For tests.
class GenericTransfersOnly {
public:
    GenericTransfersOnly();
    ~GenericTransfersOnly();
    GenericTransfersOnly(const GenericTransfersOnly&) = delete;
    GenericTransfersOnly& operator=(const GenericTransfersOnly&) = delete;

private:
    bool previous_;
};

}  // namespace draxl::gdi
