// A software stand-in for the small part of a GDI-style graphics interface the
// image library needs: memory device contexts, device-independent section
// bitmaps, monochrome and device-compatible bitmaps, and logical palettes.
// Handles are pointers to our own objects; a null handle means "none".
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace draxl {

using COLORREF = uint32_t;  // 0x00BBGGRR

constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b)
{
    return r | (g << 8) | (static_cast<uint32_t>(b) << 16);
}
constexpr uint8_t GetRValue(COLORREF c)
{
    return c & 0xFF;
}
constexpr uint8_t GetGValue(COLORREF c)
{
    return (c >> 8) & 0xFF;
}
constexpr uint8_t GetBValue(COLORREF c)
{
    return (c >> 16) & 0xFF;
}

struct RGBQUAD {
    uint8_t rgbBlue = 0;
    uint8_t rgbGreen = 0;
    uint8_t rgbRed = 0;
    uint8_t rgbReserved = 0;
};

constexpr uint32_t BI_RGB = 0;

struct BITMAPINFOHEADER {
    uint32_t biSize = 0;
    int32_t biWidth = 0;
    int32_t biHeight = 0;  // positive: rows bottom-up; negative: top-down
    uint16_t biPlanes = 0;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// Header followed by a full 256-entry colour table.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[256];
};

// Bitmap description as GetObject gives it (24 bytes).
struct BITMAP {
    int32_t bmType = 0;
    int32_t bmWidth = 0;
    int32_t bmHeight = 0;
    int32_t bmWidthBytes = 0;
    uint16_t bmPlanes = 0;
    uint16_t bmBitsPixel = 0;
    void* bmBits = nullptr;
};

struct PALETTEENTRY {
    uint8_t peRed = 0;
    uint8_t peGreen = 0;
    uint8_t peBlue = 0;
    uint8_t peFlags = 0;
};

// --- objects behind the handles ------------------------------------------

class GdiObject {
public:
    GdiObject();
    virtual ~GdiObject();
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;

    // How many device contexts hold it now; the stock objects are shared by
    // contexts of every thread.
    std::atomic<int> selectedCount{0};
    bool stock = false;  // stock objects are never deleted
};

// Any bitmap: a DIB section, a device-compatible (32-bit) or a monochrome one.
// Rows are bottom-up unless topDown is set.
class BitmapObject : public GdiObject {
public:
    ~BitmapObject() override;

    int32_t width = 0;
    int32_t height = 0;  // always positive
    uint16_t bitCount = 0;
    bool topDown = false;
    bool isDibSection = false;
    bool rgb565 = false;  // 16-bit pixels: 5-6-5 instead of 5-5-5
    int32_t stride = 0;
    uint8_t* bits = nullptr;   // owned
    RGBQUAD colors[256] = {};  // colour table for bit counts up to 8
    uint32_t colorCount = 0;

    uint8_t* Row(int32_t y) const;  // image row y, counted from the top
};

class PaletteObject : public GdiObject {
public:
    std::vector<PALETTEENTRY> entries;
};

class DeviceContext {
public:
    DeviceContext();
    ~DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    BitmapObject* bitmap = nullptr;
    PaletteObject* palette = nullptr;
    COLORREF bkColor = RGB(255, 255, 255);
    COLORREF textColor = RGB(0, 0, 0);
    int stretchMode = 1;  // BLACKONWHITE
};

using HGDIOBJ = GdiObject*;
using HBITMAP = BitmapObject*;
using HPALETTE = PaletteObject*;
using HDC = DeviceContext*;

// --- device contexts and objects ------------------------------------------

// A memory context compatible with the given one, or with the screen when
// null. It starts with a 1x1 monochrome stock bitmap and the default palette.
HDC CreateCompatibleDC(HDC dc);
bool DeleteDC(HDC dc);  // puts the objects it held back into circulation

// Selects a bitmap into a context and returns the one it replaces (null when
// the object is not a bitmap or the context is null).
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Frees an object. Like the platform, refuses (false) while it is selected.
bool DeleteObject(HGDIOBJ object);

// Number of live objects and contexts, for leak checks in tests.
int GdiLiveObjectCount();

// --- bitmaps ---------------------------------------------------------------

constexpr unsigned DIB_RGB_COLORS = 0;

// A section of 1, 4, 8, 24 or 32 bits per pixel from the header and colour
// table of info; *bits receives its zero-filled pixel memory. Null when the
// format is not supported or memory is short (then *bits is null as well).
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, unsigned usage, void** bits);

// Bytes per row of a bitmap of that width and bit count, rounded to 4 bytes,
// or -1 when it does not fit 32 bits.
int64_t DibStride(int64_t width, int bitCount);

// Squared distance between two colours in RGB space; nearest-colour searches
// take the lowest index among equally near entries.
constexpr int ColourDistance(uint8_t red, uint8_t green, uint8_t blue, COLORREF colour)
{
    const int dr = red - GetRValue(colour);
    const int dg = green - GetGValue(colour);
    const int db = blue - GetBValue(colour);
    return dr * dr + dg * dg + db * db;
}

// The bit counts of bitmaps this layer transfers and converts.
constexpr bool IsTransferBitCount(int bitCount)
{
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 ||
           bitCount == 32;
}

// --- palettes --------------------------------------------------------------

HPALETTE CreatePalette(std::span<const PALETTEENTRY> entries);
HPALETTE CreateHalftonePalette(HDC dc);                // 256 entries
bool ResizePalette(HPALETTE palette, unsigned count);  // new entries black
unsigned GetPaletteEntries(HPALETTE palette, unsigned start, unsigned count, PALETTEENTRY* out);
unsigned SetPaletteEntries(HPALETTE palette, unsigned start, unsigned count,
                           const PALETTEENTRY* in);
unsigned GetPaletteEntryCount(HPALETTE palette);
// Index of the entry closest to colour (smallest squared RGB distance; the
// lowest index on ties). CLR_INVALID when the palette is null or empty.
constexpr uint32_t CLR_INVALID = 0xFFFFFFFF;
uint32_t GetNearestPaletteIndex(HPALETTE palette, COLORREF colour);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, bool forceBackground);
unsigned RealizePalette(HDC dc);  // entries mapped

// --- arithmetic --------------------------------------------------------------

// a * b / c in 64 bits, rounded half away from zero; -1 when c is 0 or the
// result does not fit 32 bits.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

}  // namespace draxl
