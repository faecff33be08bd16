/*
 * Tests the GDI-style functions declared in platform/gdi/Gdi.h. These cover DibStride row sizes,
 * how CreateDIBSection lays out and refuses sections, and device contexts that start with a stock
 * bitmap and palette. They also cover selection counts that block deletion, palette creation,
 * resizing and clipped entry access, nearest-colour lookup, the halftone palette and MulDiv
 * rounding. Handles are pointers to structs, and the tests read fields such as bits, stride,
 * selectedCount and stock directly. Tests that create objects compare GdiLiveObjectCount before
 * and after, to show that nothing they made is left alive.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <tuple>

#include "platform/gdi/Gdi.h"

// A section too large for memory must come back as null, also when the tests
// run under AddressSanitizer, whose allocator would otherwise abort.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace draxl {
namespace {

// Builds an uncompressed, one-plane header. biClrUsed stays 0 and the colour table stays zeroed
// from value-initialisation, so callers set those themselves.
BITMAPINFO SectionInfo(int32_t width, int32_t height, uint16_t bitCount)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = bitCount;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// Compares all four fields, flags included, in one tuple comparison.
bool SameEntry(const PALETTEENTRY& a, const PALETTEENTRY& b)
{
    return std::tie(a.peRed, a.peGreen, a.peBlue, a.peFlags) ==
           std::tie(b.peRed, b.peGreen, b.peBlue, b.peFlags);
}

TEST(DibStride, RoundsRowsUpToFourBytesAndRefusesOverflow)
{
    struct Case {
        int64_t width;
        int bitCount;
        int64_t stride;
    };
    // Examples: 33 pixels at 1 bit is 33 bits, padded to 64 bits, giving 8 bytes. 3 pixels at 24
    // bits is 9 bytes, padded to 12. 2147483644 is already a multiple of 4 and is the widest 8-bit
    // row accepted. 2147483645 would pad to 2147483648, which is past INT32_MAX, so it gives -1,
    // as a negative width does. A zero width gives 0.
    const Case cases[] = {
        {1, 1, 4},
        {32, 1, 4},
        {33, 1, 8},
        {7, 4, 4},
        {9, 4, 8},
        {5, 8, 8},
        {3, 24, 12},
        {1, 24, 4},
        {2, 32, 8},
        {0, 8, 0},
        {2147483644, 8, 2147483644},
        {2147483645, 8, -1},
        {INT32_MAX, 32, -1},
        {INT64_MAX / 2, 24, -1},
        {-1, 8, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DibStride(c.width, c.bitCount), c.stride) << c.width << " x " << c.bitCount;
    }
}

TEST(CreateDIBSection, LaysOutZeroedRowsBottomUpOrTopDown)
{
    for (const uint16_t bitCount : {1, 4, 8, 24, 32}) {
        for (const int32_t height : {3, -3}) {
            const BITMAPINFO info = SectionInfo(5, height, bitCount);
            void* bits = nullptr;
            HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits);
            ASSERT_NE(section, nullptr) << bitCount << " bits, height " << height;
            // Height is passed as 3 or -3, but the section stores its absolute value and keeps the
            // sign in topDown.
            const int32_t stride = static_cast<int32_t>(DibStride(5, bitCount));
            EXPECT_EQ(bits, section->bits);
            EXPECT_TRUE(section->isDibSection);
            EXPECT_EQ(section->width, 5);
            EXPECT_EQ(section->height, 3);
            EXPECT_EQ(section->bitCount, bitCount);
            EXPECT_EQ(section->stride, stride);
            EXPECT_EQ(section->topDown, height < 0);
            const auto* base = static_cast<uint8_t*>(bits);
            // A bottom-up section (positive height) stores row 0 last, at base + 2 * stride. A
            // top-down one stores it first, at base. Row answers nullptr for any y outside 0..2.
            EXPECT_EQ(section->Row(0), height < 0 ? base : base + 2 * stride);
            EXPECT_EQ(section->Row(2), height < 0 ? base + 2 * stride : base);
            EXPECT_EQ(section->Row(3), nullptr);
            EXPECT_EQ(section->Row(-1), nullptr);
            // All three rows, padding included, must start as zero bytes.
            const std::vector<uint8_t> zeros(3 * stride, 0);
            EXPECT_EQ(std::memcmp(bits, zeros.data(), zeros.size()), 0);
            EXPECT_TRUE(DeleteObject(section));
        }
    }
}

TEST(CreateDIBSection, CopiesTheColourTableForIndexedFormats)
{
    struct Case {
        uint16_t bitCount;
        uint32_t clrUsed;
        uint32_t colorCount;
    };
    // A biClrUsed of 0 means the full table for the bit count: 256 for 8 bits, 2 for 1 bit. A
    // larger count is clamped, so 300 at 4 bits gives 16. 24- and 32-bit sections copy no table.
    const Case cases[] = {{8, 0, 256}, {8, 3, 3}, {4, 300, 16}, {1, 0, 2}, {24, 5, 0}, {32, 0, 0}};
    for (const Case& c : cases) {
        BITMAPINFO info = SectionInfo(2, 2, c.bitCount);
        info.bmiHeader.biClrUsed = c.clrUsed;
        // Blue is i and red is 255 - i, so every entry differs, and a shifted or truncated copy
        // fails the check below.
        for (int i = 0; i < 256; ++i) {
            info.bmiColors[i] =
                RGBQUAD{static_cast<uint8_t>(i), 1, static_cast<uint8_t>(255 - i), 0};
        }
        void* bits = nullptr;
        HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits);
        ASSERT_NE(section, nullptr);
        EXPECT_EQ(section->colorCount, c.colorCount) << c.bitCount << "/" << c.clrUsed;
        for (uint32_t i = 0; i < 256; ++i) {
            // Entries past colorCount must stay zero.
            const RGBQUAD expected = i < c.colorCount ? info.bmiColors[i] : RGBQUAD{};
            ASSERT_EQ(section->colors[i].rgbBlue, expected.rgbBlue) << i;
            ASSERT_EQ(section->colors[i].rgbRed, expected.rgbRed) << i;
        }
        DeleteObject(section);
    }
}

TEST(CreateDIBSection, RefusesUnsupportedHeadersWithNull)
{
    struct Case {
        const char* what;
        void (*change)(BITMAPINFOHEADER&);
    };
    const Case cases[] = {
        {"2 bits", [](BITMAPINFOHEADER& h) { h.biBitCount = 2; }},
        {"16 bits", [](BITMAPINFOHEADER& h) { h.biBitCount = 16; }},
        {"0 bits", [](BITMAPINFOHEADER& h) { h.biBitCount = 0; }},
        {"compressed", [](BITMAPINFOHEADER& h) { h.biCompression = 1; }},
        {"2 planes", [](BITMAPINFOHEADER& h) { h.biPlanes = 2; }},
        {"zero width", [](BITMAPINFOHEADER& h) { h.biWidth = 0; }},
        {"negative width", [](BITMAPINFOHEADER& h) { h.biWidth = -4; }},
        {"zero height", [](BITMAPINFOHEADER& h) { h.biHeight = 0; }},
        {"lowest height", [](BITMAPINFOHEADER& h) { h.biHeight = INT32_MIN; }},
        {"row overflow", [](BITMAPINFOHEADER& h) { h.biWidth = INT32_MAX; }},
    };
    // Taken before the loop so the final check shows that no refused header left an object alive.
    const int live = GdiLiveObjectCount();
    for (const Case& c : cases) {
        BITMAPINFO info = SectionInfo(4, 4, 32);
        c.change(info.bmiHeader);
        // bits starts non-null so the test can see a refusal write nullptr into it.
        void* bits = &info;
        EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits), nullptr) << c.what;
        EXPECT_EQ(bits, nullptr) << c.what;
    }
    // A null info pointer, with no out pointer, is refused as well.
    EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, nullptr), nullptr);
    EXPECT_EQ(GdiLiveObjectCount(), live);
}

TEST(CreateDIBSection, MemoryShortageGivesNullWithoutThrowing)
{
    // About 4.6 * 10^18 bytes: no machine can provide them.
    const BITMAPINFO info = SectionInfo(536870911, INT32_MAX, 32);
    // Points at itself so the test can see the failure reset it to null.
    void* bits = &bits;
    HBITMAP section = nullptr;
    // Relies on the sanitizer option above when it runs under AddressSanitizer: the allocator
    // gives null, and CreateDIBSection must pass that on as null rather than throw.
    EXPECT_NO_THROW(section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits));
    EXPECT_EQ(section, nullptr);
    EXPECT_EQ(bits, nullptr);
}

// A 2x2 24-bit section for the selection tests. The caller must DeleteObject it.
HBITMAP SmallSection()
{
    const BITMAPINFO info = SectionInfo(2, 2, 24);
    void* bits = nullptr;
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits);
}

TEST(DeviceContext, StartsWithTheStockMonochromeBitmapAndPalette)
{
    const int live = GdiLiveObjectCount();
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GdiLiveObjectCount(), live + 1);
    ASSERT_NE(dc->bitmap, nullptr);
    EXPECT_TRUE(dc->bitmap->stock);
    EXPECT_EQ(dc->bitmap->width, 1);
    EXPECT_EQ(dc->bitmap->height, 1);
    EXPECT_EQ(dc->bitmap->bitCount, 1);
    ASSERT_NE(dc->palette, nullptr);
    EXPECT_TRUE(dc->palette->stock);
    // RealizePalette answers the entry count of the palette selected in the context, here the
    // stock one.
    EXPECT_EQ(RealizePalette(dc), GetPaletteEntryCount(dc->palette));
    EXPECT_GT(RealizePalette(dc), 0u);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(nullptr));
    EXPECT_EQ(GdiLiveObjectCount(), live);
}

TEST(SelectObject, ABitmapLivesInOneContextAndCannotBeDeletedThere)
{
    const int live = GdiLiveObjectCount();
    HDC first = CreateCompatibleDC(nullptr);
    HDC second = CreateCompatibleDC(nullptr);
    HBITMAP stockBitmap = first->bitmap;
    HBITMAP section = SmallSection();
    ASSERT_NE(section, nullptr);

    // SelectObject returns the bitmap it replaces and raises the new one's selectedCount.
    EXPECT_EQ(SelectObject(first, section), stockBitmap);
    EXPECT_EQ(first->bitmap, section);
    EXPECT_EQ(section->selectedCount, 1);
    EXPECT_FALSE(DeleteObject(section));  // still selected: refused, still usable
    // A bitmap already selected in one context is refused by another. The call returns null and
    // leaves the second context on its stock bitmap.
    EXPECT_EQ(SelectObject(second, section), nullptr);
    EXPECT_EQ(second->bitmap, stockBitmap);
    // Selecting the same bitmap again into the same context returns it and does not count it
    // twice.
    EXPECT_EQ(SelectObject(first, section), section);
    EXPECT_EQ(section->selectedCount, 1);

    // Only bitmaps go through SelectObject.
    HPALETTE palette = CreatePalette({});
    EXPECT_EQ(SelectObject(first, palette), nullptr);
    EXPECT_EQ(SelectObject(first, nullptr), nullptr);
    EXPECT_EQ(SelectObject(nullptr, section), nullptr);
    EXPECT_EQ(first->bitmap, section);

    // Putting the stock bitmap back releases the section and brings its count to 0.
    EXPECT_EQ(SelectObject(first, stockBitmap), section);
    EXPECT_EQ(section->selectedCount, 0);
    EXPECT_EQ(SelectObject(second, section), stockBitmap);
    EXPECT_TRUE(DeleteDC(second));  // hands the section back
    EXPECT_EQ(section->selectedCount, 0);

    EXPECT_TRUE(DeleteObject(section));
    EXPECT_TRUE(DeleteObject(palette));
    EXPECT_FALSE(DeleteObject(nullptr));
    EXPECT_TRUE(DeleteObject(stockBitmap));  // a no-op for stock objects
    // The "deleted" stock bitmap is still the one selected in the first context.
    EXPECT_EQ(first->bitmap, stockBitmap);
    EXPECT_TRUE(DeleteDC(first));
    EXPECT_EQ(GdiLiveObjectCount(), live);
}

TEST(SelectPalette, ReturnsThePreviousOneAndPinsTheSelected)
{
    const int live = GdiLiveObjectCount();
    HDC dc = CreateCompatibleDC(nullptr);
    HPALETTE stockPalette = dc->palette;
    const PALETTEENTRY entries[3] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
    HPALETTE palette = CreatePalette(entries);

    // Selecting pins the palette through selectedCount, so DeleteObject refuses it until it is
    // deselected.
    EXPECT_EQ(SelectPalette(dc, palette, false), stockPalette);
    EXPECT_EQ(RealizePalette(dc), 3u);
    EXPECT_EQ(palette->selectedCount, 1);
    EXPECT_FALSE(DeleteObject(palette));
    // A null palette or a null context is refused, and the selection stays as it was.
    EXPECT_EQ(SelectPalette(dc, nullptr, false), nullptr);
    EXPECT_EQ(SelectPalette(nullptr, palette, false), nullptr);
    EXPECT_EQ(dc->palette, palette);
    EXPECT_EQ(SelectPalette(dc, stockPalette, true), palette);
    EXPECT_EQ(palette->selectedCount, 0);
    EXPECT_TRUE(DeleteObject(palette));

    HPALETTE other = CreateHalftonePalette(nullptr);
    SelectPalette(dc, other, false);
    // Deleting the context releases the palette selected in it, so the palette can be deleted
    // afterwards.
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(other->selectedCount, 0);
    EXPECT_TRUE(DeleteObject(other));
    EXPECT_EQ(RealizePalette(nullptr), 0u);
    EXPECT_EQ(GdiLiveObjectCount(), live);
}

TEST(Palette, CreateAndResizeKeepEntriesAndAddBlack)
{
    // 1025 entries is one more than the 1024 that ResizePalette below still accepts.
    EXPECT_EQ(CreatePalette(std::vector<PALETTEENTRY>(1025)), nullptr);
    HPALETTE empty = CreatePalette({});
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(GetPaletteEntryCount(empty), 0u);
    DeleteObject(empty);

    std::vector<PALETTEENTRY> entries(4, PALETTEENTRY{9, 9, 9, 1});
    HPALETTE palette = CreatePalette(entries);
    // Growing keeps the existing entries and fills the new ones with all-zero entries, that is
    // black with no flags.
    EXPECT_TRUE(ResizePalette(palette, 6));
    EXPECT_EQ(GetPaletteEntryCount(palette), 6u);
    PALETTEENTRY out[6];
    EXPECT_EQ(GetPaletteEntries(palette, 0, 6, out), 6u);
    EXPECT_TRUE(SameEntry(out[3], entries[3]));
    EXPECT_TRUE(SameEntry(out[4], PALETTEENTRY{}));
    EXPECT_TRUE(SameEntry(out[5], PALETTEENTRY{}));
    EXPECT_TRUE(ResizePalette(palette, 2));
    EXPECT_EQ(GetPaletteEntryCount(palette), 2u);
    EXPECT_TRUE(ResizePalette(palette, 1024));
    EXPECT_FALSE(ResizePalette(palette, 1025));
    EXPECT_EQ(GetPaletteEntryCount(palette), 1024u);
    EXPECT_FALSE(ResizePalette(nullptr, 4));
    DeleteObject(palette);
}

TEST(Palette, EntryAccessIsClippedToThePalette)
{
    std::vector<PALETTEENTRY> entries(5);
    for (int i = 0; i < 5; ++i) entries[i] = PALETTEENTRY{static_cast<uint8_t>(i * 10), 0, 0, 0};
    HPALETTE palette = CreatePalette(entries);
    struct Case {
        unsigned start;
        unsigned count;
        unsigned copied;
    };
    // Each case is clipped to the five entries. Start 3 with count 10 covers entries 3 and 4 only,
    // so 2 are copied. Start 5 is past the end, so 0 are copied. UINT_MAX for both start and count
    // must not wrap back into range.
    for (const Case& c : {Case{0, 5, 5}, Case{3, 10, 2}, Case{4, 1, 1}, Case{5, 1, 0},
                          Case{UINT_MAX, UINT_MAX, 0}, Case{1, 0, 0}}) {
        PALETTEENTRY out[5] = {};
        EXPECT_EQ(GetPaletteEntries(palette, c.start, c.count, out), c.copied) << c.start;
        for (unsigned i = 0; i < c.copied; ++i) {
            EXPECT_TRUE(SameEntry(out[i], entries[c.start + i]));
        }
        const PALETTEENTRY in[5] = {};
        EXPECT_EQ(SetPaletteEntries(palette, c.start, c.count, in), c.copied) << c.start;
        // Restores the original entries after each case, so the next case compares against them.
        SetPaletteEntries(palette, 0, 5, entries.data());
    }
    const PALETTEENTRY grey[2] = {{128, 128, 128, 0}, {64, 64, 64, 0}};
    EXPECT_EQ(SetPaletteEntries(palette, 3, 2, grey), 2u);
    PALETTEENTRY out[5];
    GetPaletteEntries(palette, 0, 5, out);
    EXPECT_TRUE(SameEntry(out[2], entries[2]));
    EXPECT_TRUE(SameEntry(out[3], grey[0]));
    EXPECT_TRUE(SameEntry(out[4], grey[1]));
    EXPECT_EQ(GetPaletteEntries(nullptr, 0, 1, out), 0u);
    EXPECT_EQ(SetPaletteEntries(nullptr, 0, 1, grey), 0u);
    DeleteObject(palette);
}

TEST(Palette, NearestIndexTakesTheClosestAndTheLowestOnTies)
{
    const PALETTEENTRY entries[] = {
        {0, 0, 0, 0}, {255, 0, 0, 0}, {0, 0, 255, 0}, {255, 0, 0, 0}, {100, 100, 100, 0},
    };
    HPALETTE palette = CreatePalette(entries);
    EXPECT_EQ(GetNearestPaletteIndex(palette, RGB(250, 10, 0)), 1u);  // 3 is the same colour
    EXPECT_EQ(GetNearestPaletteIndex(palette, RGB(10, 0, 200)), 2u);
    EXPECT_EQ(GetNearestPaletteIndex(palette, RGB(90, 110, 100)), 4u);
    // (50,50,50) is 50 per channel from both black and (100,100,100), so the lower index wins.
    EXPECT_EQ(GetNearestPaletteIndex(palette, RGB(50, 50, 50)), 0u);  // tie of 0 and 4
    HPALETTE empty = CreatePalette({});
    // With no entries, or no palette at all, there is no index to give, and CLR_INVALID comes
    // back.
    EXPECT_EQ(GetNearestPaletteIndex(empty, RGB(1, 2, 3)), CLR_INVALID);
    EXPECT_EQ(GetNearestPaletteIndex(nullptr, RGB(1, 2, 3)), CLR_INVALID);
    DeleteObject(palette);
    DeleteObject(empty);
}

TEST(Palette, HalftoneHas256DistinctColoursWithThePrimaries)
{
    HPALETTE palette = CreateHalftonePalette(nullptr);
    ASSERT_EQ(GetPaletteEntryCount(palette), 256u);
    std::set<COLORREF> colours;
    for (const PALETTEENTRY& e : palette->entries) {
        colours.insert(RGB(e.peRed, e.peGreen, e.peBlue));
    }
    EXPECT_EQ(colours.size(), 256u);
    for (const COLORREF c : {RGB(0, 0, 0), RGB(255, 255, 255), RGB(255, 0, 0), RGB(0, 255, 0),
                             RGB(0, 0, 255), RGB(51, 102, 153)}) {
        EXPECT_TRUE(colours.count(c)) << std::hex << c;
    }
    DeleteObject(palette);
}

TEST(MulDiv, RoundsHalfAwayFromZeroAndFlagsOverflow)
{
    struct Case {
        int32_t a, b, c, result;
    };
    // Quotients round half away from zero: 100/3 gives 33, 1/2 gives 1, -1/2 gives -1, and 5/-2
    // gives -3. A zero divisor gives -1, as does any result past the int32 range, such as
    // INT32_MAX * 2 or INT32_MIN * -1. The product must not overflow on the way: 65536 * 65536 is
    // 2^32, and divided by 4 it gives 2^30.
    const Case cases[] = {
        {10, 10, 3, 33},
        {1, 1, 2, 1},
        {-1, 1, 2, -1},
        {5, 1, -2, -3},
        {-5, -1, -2, -3},
        {2, 1, 3, 1},
        {1, 1, 3, 0},
        {-1, 1, 3, 0},
        {7, 3, 0, -1},
        {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
        {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
        {INT32_MIN, 1, 1, INT32_MIN},
        {INT32_MIN, -1, 1, -1},
        {INT32_MAX, 2, 1, -1},
        {65536, 65536, 4, 1073741824},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.result) << c.a << " * " << c.b << " / " << c.c;
    }
}

}  // namespace
}  // namespace draxl
