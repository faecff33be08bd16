/*
 * Keeps each device context's colours and stretch mode, and turns each blit call into a
 * gdi::Transfer that gdi::TransferPixels carries out. DestSurface resolves the destination and
 * gives an empty surface for a null context, a missing bitmap or the shared stock bitmap, so the
 * transfer then fails. MakeTransfer takes the destination's stretch mode and text and background
 * colours, plus the source context's background colour when there is a source context. BitBlt is
 * StretchBlt with equal extents, and StretchDIBits reads caller-held bits without a source
 * context.
 */
#include "platform/gdi/GdiBlit.h"

#include <algorithm>
#include <cstdint>

#include "platform/gdi/GdiSurface.h"

namespace draxl {

using gdi::Area;
using gdi::Surface;
using gdi::Transfer;

COLORREF SetBkColor(HDC dc, COLORREF colour)
{
    if (dc == nullptr) return CLR_INVALID;
    const COLORREF previous = dc->bkColor;
    dc->bkColor = colour;
    return previous;
}

COLORREF SetTextColor(HDC dc, COLORREF colour)
{
    if (dc == nullptr) return CLR_INVALID;
    const COLORREF previous = dc->textColor;
    dc->textColor = colour;
    return previous;
}

int SetStretchBltMode(HDC dc, int mode)
{
    // The four modes are the consecutive values 1 to 4, so one range test rejects any other; the
    // refusal returns 0, which no valid mode has.
    if (dc == nullptr || mode < BLACKONWHITE || mode > HALFTONE) return 0;
    const int previous = dc->stretchMode;
    dc->stretchMode = mode;
    return previous;
}

int GetStretchBltMode(HDC dc)
{
    return dc == nullptr ? 0 : dc->stretchMode;
}

namespace {

// The bitmap a context draws into; the shared stock bitmap is never written.
Surface DestSurface(HDC dc)
{
    // A fresh memory context holds the stock bitmap until another is selected, so drawing into it
    // fails instead of changing the one pixel that all such contexts share.
    if (dc == nullptr || dc->bitmap == nullptr || dc->bitmap->stock) return {};
    return gdi::SurfaceOf(dc->bitmap);
}

Transfer MakeTransfer(HDC dest, HDC source, Area destArea, Area sourceArea, uint32_t rop)
{
    Transfer transfer;
    transfer.dest = destArea;
    transfer.source = sourceArea;
    transfer.rop = rop;
    // Only HALFTONE asks for resampling; the other three modes all take the nearest source pixel.
    transfer.halftone = dest->stretchMode == HALFTONE;
    // A DIB has no context and so no background colour to mark: its pixels
    // become the nearer of black and white, as CreateDIBitmap makes them.
    transfer.monoByKey = source != nullptr;
    transfer.key = source != nullptr ? source->bkColor : 0;
    // When a monochrome source is drawn into colour, bit 0 takes the destination's text colour and
    // bit 1 its background colour.
    transfer.monoZero = dest->textColor;
    transfer.monoOne = dest->bkColor;
    return transfer;
}

}  // namespace

bool StretchBlt(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
                int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight,
                uint32_t rop)
{
    if (dest == nullptr || source == nullptr) return false;
    const Surface to = DestSurface(dest);
    const Surface from = gdi::SurfaceOf(source->bitmap);
    const Transfer transfer = MakeTransfer(dest, source, {x, y, width, height},
                                           {sourceX, sourceY, sourceWidth, sourceHeight}, rop);
    return gdi::TransferPixels(to, from, transfer);
}

bool TransparentBlt(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
                    int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight,
                    COLORREF transparent)
{
    if (dest == nullptr || source == nullptr) return false;
    Transfer transfer = MakeTransfer(dest, source, {x, y, width, height},
                                     {sourceX, sourceY, sourceWidth, sourceHeight}, SRCCOPY);
    // With skipKey set, the transfer takes nearest pixels whatever the stretch mode, and key now
    // holds the transparent colour instead of the source background.
    transfer.skipKey = true;
    transfer.key = transparent;
    return gdi::TransferPixels(DestSurface(dest), gdi::SurfaceOf(source->bitmap), transfer);
}

bool BitBlt(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
            int32_t sourceX, int32_t sourceY, uint32_t rop)
{
    return StretchBlt(dest, x, y, width, height, source, sourceX, sourceY, width, height, rop);
}

int StretchDIBits(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX,
                  int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight, const void* bits,
                  const BITMAPINFO* info, unsigned usage, uint32_t rop)
{
    if (dest == nullptr || usage != DIB_RGB_COLORS) return 0;
    const Surface from = gdi::SurfaceOfDib(info, bits);
    if (!from.Valid()) return 0;
    // A bottom-up DIB measures the source rectangle from its bottom row.
    const int64_t top =
        from.topDown ? int64_t{sourceY} : int64_t{from.height} - sourceY - sourceHeight;
    const Transfer transfer = MakeTransfer(dest, nullptr, {x, y, width, height},
                                           {sourceX, top, sourceWidth, sourceHeight}, rop);
    if (!gdi::TransferPixels(DestSurface(dest), from, transfer)) return 0;
    // A negative extent mirrors the image and still counts its rows; the 64-bit negation lets
    // INT32_MIN give 2^31, which is clamped to INT32_MAX.
    const int64_t rows = sourceHeight < 0 ? -int64_t{sourceHeight} : sourceHeight;
    return static_cast<int>(std::min<int64_t>(rows, INT32_MAX));
}

}  // namespace draxl
