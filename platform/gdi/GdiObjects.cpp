/*
 * Keeps the software GDI's objects and their lifetimes: a live count, the stock bitmap and palette
 * that each new memory context starts with, contexts, DIB sections and palettes, plus an integer
 * MulDiv. Contexts tie themselves to objects through selection counts. CreateCompatibleDC,
 * SelectObject and SelectPalette hold what a context takes and release what it drops; DeleteDC
 * releases both, and DeleteObject refuses an object still held and leaves stock objects alone.
 * Object and context constructors raise the live count and destructors lower it, stock objects
 * excepted, so GdiLiveObjectCount reports what is still undeleted.
 */
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "platform/Exception.h"
#include "platform/gdi/Gdi.h"

namespace draxl {

namespace {

std::atomic<int> liveCount{0};

constexpr unsigned kMaxPaletteEntries = 1024;

// Stock objects live for the whole process and never count as live; they are
// deliberately never destroyed, so contexts released during static destruction
// still find them. One that cannot be made in full is freed, and made again
// on the next use.
template <typename T>
T* MakeStock(std::unique_ptr<T> object)
{
    object->stock = true;
    // The constructor has already counted the object; this takes it off again, and the stock flag
    // keeps the destructor from doing so a second time.
    --liveCount;
    return object.release();
}

BitmapObject* StockBitmap()
{
    // If the initialiser throws, the static stays unset and the next call runs it again; the
    // unique_ptr frees the partial object, whose destructor takes it off the live count because
    // stock is not yet set.
    static BitmapObject* const bitmap = [] {
        auto b = std::make_unique<BitmapObject>();
        b->width = 1;
        b->height = 1;
        b->bitCount = 1;
        // One pixel of one bit in a row padded to four bytes; the zeroed bits make that pixel
        // index 0, and entry 1 of the two-entry table is white.
        b->stride = 4;
        b->bits = static_cast<uint8_t*>(AllocZeroed(4));
        b->colors[1] = RGBQUAD{255, 255, 255, 0};
        b->colorCount = 2;
        return MakeStock(std::move(b));
    }();
    return bitmap;
}

// The sixteen standard VGA colours.
PaletteObject* StockPalette()
{
    static PaletteObject* const palette = [] {
        auto p = std::make_unique<PaletteObject>();
        static constexpr uint8_t kColours[16][3] = {
            {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
            {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
            {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
            {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
        };
        for (const auto& c : kColours) p->entries.push_back(PALETTEENTRY{c[0], c[1], c[2], 0});
        return MakeStock(std::move(p));
    }();
    return palette;
}

// Like the platform's, object creation answers a shortage of memory with
// null rather than an exception.
template <typename T, typename Fill>
T* NewObject(Fill fill)
{
    // Only bad_alloc from fill becomes null; the unique_ptr then deletes the half-filled object,
    // whose destructor undoes its live count. Other exceptions pass through.
    std::unique_ptr<T> object(new (std::nothrow) T);
    if (object == nullptr) return nullptr;
    try {
        fill(*object);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return object.release();
}

void Hold(GdiObject* object)
{
    if (object != nullptr) ++object->selectedCount;
}

void Release(GdiObject* object)
{
    if (object == nullptr) return;
    int held = object->selectedCount.load();
    // Decrements only while the count is positive, so releasing more often than holding never
    // drives it below zero; a failed exchange reloads held and tries again.
    while (held > 0 && !object->selectedCount.compare_exchange_weak(held, held - 1)) {
    }
}

}  // namespace

// --- objects -------------------------------------------------------------------

GdiObject::GdiObject()
{
    ++liveCount;
}

GdiObject::~GdiObject()
{
    if (!stock) --liveCount;
}

BitmapObject::~BitmapObject()
{
    std::free(bits);
}

uint8_t* BitmapObject::Row(int32_t y) const
{
    // y counts from the top, and a bottom-up bitmap stores its rows in reverse: with height 10, y
    // 0 is stored row 9. Null without bits or for a row outside the bitmap.
    if (bits == nullptr || y < 0 || y >= height) return nullptr;
    const int64_t storedRow = topDown ? y : int64_t{height} - 1 - y;
    return bits + static_cast<size_t>(storedRow) * static_cast<size_t>(stride);
}

DeviceContext::DeviceContext()
{
    ++liveCount;
}

DeviceContext::~DeviceContext()
{
    --liveCount;
}

int GdiLiveObjectCount()
{
    return liveCount.load();
}

// --- device contexts -------------------------------------------------------------

HDC CreateCompatibleDC(HDC)
{
    // The stock objects are made on their first use, when memory may be short.
    BitmapObject* bitmap = nullptr;
    PaletteObject* palette = nullptr;
    try {
        bitmap = StockBitmap();
        palette = StockPalette();
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const EOutOfMemory&) {
        return nullptr;
    }
    auto* dc = new (std::nothrow) DeviceContext;
    if (dc == nullptr) return nullptr;
    dc->bitmap = bitmap;
    dc->palette = palette;
    // Every context holds the stock objects, so their counts grow with the contexts; for this
    // reason SelectObject exempts the stock bitmap from its one-context rule.
    Hold(dc->bitmap);
    Hold(dc->palette);
    return dc;
}

bool DeleteDC(HDC dc)
{
    if (dc == nullptr) return false;
    // Selected objects are released, not deleted, so the caller can afterwards delete them or
    // select them elsewhere.
    Release(dc->bitmap);
    Release(dc->palette);
    delete dc;
    return true;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    // Only bitmaps are selected here; a palette or any other object gives null and leaves the
    // context unchanged.
    auto* bitmap = dynamic_cast<BitmapObject*>(object);
    if (dc == nullptr || bitmap == nullptr) return nullptr;
    if (bitmap == dc->bitmap) return bitmap;
    // A bitmap lives in at most one context at a time; the stock one is shared.
    if (bitmap->selectedCount > 0 && !bitmap->stock) return nullptr;
    BitmapObject* previous = dc->bitmap;
    Release(previous);
    Hold(bitmap);
    dc->bitmap = bitmap;
    return previous;
}

bool DeleteObject(HGDIOBJ object)
{
    if (object == nullptr) return false;
    // Stock objects report success but are never freed; a held object is refused and stays alive.
    if (object->stock) return true;
    if (object->selectedCount > 0) return false;
    delete object;
    return true;
}

// --- DIB sections ----------------------------------------------------------------

int64_t DibStride(int64_t width, int bitCount)
{
    constexpr int64_t kLimit = std::numeric_limits<int32_t>::max();
    if (width < 0 || bitCount < 0) return -1;
    // Any width beyond the limit makes a row wider than the limit too.
    if (width > kLimit) return bitCount == 0 ? 0 : -1;
    // Rows are padded to a multiple of 32 bits: width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12
    // bytes, and width 10 at 1 bit gives 4. The product fits in 64 bits because both factors are
    // below 2^31.
    const int64_t stride = (bitCount * width + 31) / 32 * 4;
    return stride > kLimit ? -1 : stride;
}

namespace {

bool IsSupportedSection(const BITMAPINFOHEADER& header)
{
    switch (header.biBitCount) {
        case 1:
        case 4:
        case 8:
        case 24:
        case 32:
            break;
        default:
            return false;
    }
    // Height INT32_MIN is refused because its negation does not fit an int32; 16 bits per pixel is
    // not among the accepted depths.
    return header.biCompression == BI_RGB && header.biPlanes == 1 && header.biWidth > 0 &&
           header.biHeight != 0 && header.biHeight != std::numeric_limits<int32_t>::min();
}

void CopyColourTable(const BITMAPINFO& info, BitmapObject& bitmap)
{
    if (bitmap.bitCount > 8) return;
    const uint32_t full = 1u << bitmap.bitCount;
    const uint32_t used = info.bmiHeader.biClrUsed;
    // A biClrUsed of 0 or more than the depth allows means a full table: at 8 bits, 16 copies 16
    // entries while 0 or 300 copies 256. info must hold that many entries.
    bitmap.colorCount = (used == 0 || used > full) ? full : used;
    std::copy_n(info.bmiColors, bitmap.colorCount, bitmap.colors);
}

}  // namespace

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, unsigned usage, void** bits)
{
    if (bits != nullptr) *bits = nullptr;
    if (info == nullptr || usage != DIB_RGB_COLORS) return nullptr;
    const BITMAPINFOHEADER& header = info->bmiHeader;
    if (!IsSupportedSection(header)) return nullptr;

    const int64_t stride = DibStride(header.biWidth, header.biBitCount);
    const int64_t height = header.biHeight < 0 ? -int64_t{header.biHeight} : header.biHeight;
    if (stride < 0) return nullptr;
    // Both factors are below 2^31, so the product fits; calloc leaves the
    // zero pages to the OS until rows are touched.
    void* memory = std::calloc(static_cast<size_t>(stride) * static_cast<size_t>(height), 1);
    if (memory == nullptr) return nullptr;
    auto* bitmap = new (std::nothrow) BitmapObject;
    if (bitmap == nullptr) {
        std::free(memory);
        return nullptr;
    }
    bitmap->width = header.biWidth;
    bitmap->height = static_cast<int32_t>(height);
    bitmap->bitCount = header.biBitCount;
    bitmap->topDown = header.biHeight < 0;
    // SurfaceOf treats a 1-bit bitmap as monochrome only when this flag is clear, so a 1-bit
    // section's pixels go through its colour table.
    bitmap->isDibSection = true;
    bitmap->stride = static_cast<int32_t>(stride);
    bitmap->bits = static_cast<uint8_t*>(memory);
    CopyColourTable(*info, *bitmap);
    // The caller's pointer is the bitmap's own memory, which its destructor frees when the bitmap
    // is deleted.
    if (bits != nullptr) *bits = memory;
    return bitmap;
}

// --- palettes ----------------------------------------------------------------------

HPALETTE CreatePalette(std::span<const PALETTEENTRY> entries)
{
    if (entries.size() > kMaxPaletteEntries) return nullptr;
    return NewObject<PaletteObject>(
        [&](PaletteObject& palette) { palette.entries.assign(entries.begin(), entries.end()); });
}

// A 6x6x6 colour cube followed by 40 greys that fall between the cube's own
// six grey levels, so every entry is distinct.
HPALETTE CreateHalftonePalette(HDC)
{
    return NewObject<PaletteObject>([](PaletteObject& palette) {
        palette.entries.reserve(256);
        for (int r = 0; r < 6; ++r) {
            for (int g = 0; g < 6; ++g) {
                for (int b = 0; b < 6; ++b) {
                    palette.entries.push_back(PALETTEENTRY{static_cast<uint8_t>(r * 51),
                                                           static_cast<uint8_t>(g * 51),
                                                           static_cast<uint8_t>(b * 51), 0});
                }
            }
        }
        for (int k = 1; k <= 40; ++k) {
            // Each grey is k * 255 / 41 rounded to the nearest whole number: k 1 gives 6, k 8
            // gives 50 and k 40 gives 249. k * 255 / 41 lies at least 51 / 41 from every multiple
            // of 51, so no grey rounds onto one of the cube's greys.
            const auto grey = static_cast<uint8_t>((k * 255 + 20) / 41);
            palette.entries.push_back(PALETTEENTRY{grey, grey, grey, 0});
        }
    });
}

bool ResizePalette(HPALETTE palette, unsigned count)
{
    if (palette == nullptr || palette->stock || count > kMaxPaletteEntries) return false;
    try {
        palette->entries.resize(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

unsigned GetPaletteEntries(HPALETTE palette, unsigned start, unsigned count, PALETTEENTRY* out)
{
    if (palette == nullptr) return 0;
    const size_t size = palette->entries.size();
    // Without a buffer the caller asks how many entries there are.
    if (out == nullptr) return static_cast<unsigned>(size);
    if (start >= size) return 0;
    // At most the entries from start to the end: size 16, start 10 and count 10 copy 6.
    const size_t copied = std::min<size_t>(count, size - start);
    std::copy_n(palette->entries.begin() + start, copied, out);
    return static_cast<unsigned>(copied);
}

unsigned SetPaletteEntries(HPALETTE palette, unsigned start, unsigned count, const PALETTEENTRY* in)
{
    if (palette == nullptr || palette->stock || in == nullptr) return 0;
    const size_t size = palette->entries.size();
    if (start >= size) return 0;
    const size_t copied = std::min<size_t>(count, size - start);
    std::copy_n(in, copied, palette->entries.begin() + start);
    return static_cast<unsigned>(copied);
}

unsigned GetPaletteEntryCount(HPALETTE palette)
{
    return palette == nullptr ? 0 : static_cast<unsigned>(palette->entries.size());
}

uint32_t GetNearestPaletteIndex(HPALETTE palette, COLORREF colour)
{
    if (palette == nullptr || palette->entries.empty()) return CLR_INVALID;
    uint32_t best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (uint32_t i = 0; i < palette->entries.size(); ++i) {
        const PALETTEENTRY& e = palette->entries[i];
        const int distance = ColourDistance(e.peRed, e.peGreen, e.peBlue, colour);
        // The strict comparison keeps the lowest index among equally near entries.
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, bool)
{
    // Unlike a bitmap, one palette may be held by several contexts at once; the third argument is
    // ignored.
    if (dc == nullptr || palette == nullptr) return nullptr;
    HPALETTE previous = dc->palette;
    if (previous == palette) return previous;
    Release(previous);
    Hold(palette);
    dc->palette = palette;
    return previous;
}

unsigned RealizePalette(HDC dc)
{
    if (dc == nullptr) return 0;
    return GetPaletteEntryCount(dc->palette);
}

// --- arithmetic --------------------------------------------------------------------

int32_t MulDiv(int32_t a, int32_t b, int32_t c)
{
    // A zero divisor gives -1, and so does a result outside the int32 range.
    if (c == 0) return -1;
    const int64_t product = int64_t{a} * b;
    const bool negative = (product < 0) != (c < 0);
    const uint64_t magnitude = product < 0 ? -static_cast<uint64_t>(product) : product;
    const uint64_t divisor = c < 0 ? -static_cast<uint64_t>(int64_t{c}) : c;
    // Half away from zero: (2|p| + |c|) / 2|c|; 2|p| is at most 2^63.
    const uint64_t quotient = (2 * magnitude + divisor) / (2 * divisor);
    // Example: MulDiv(3, 5, 2) is 15 / 2, and (30 + 2) / 4 gives 8; with one negative factor the
    // result is -8. The limit is 2^31 for negative results, so INT32_MIN still fits.
    const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    if (quotient > limit) return -1;
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(quotient))
                    : static_cast<int32_t>(quotient);
}

}  // namespace draxl
