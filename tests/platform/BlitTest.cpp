/*
 * Tests of the blit layer of the GDI code, each run under the leak check that the Blit fixture
 * inherits. Every test builds its bitmaps through Selected, which keeps each one selected in a
 * memory context for as long as the test needs it. It writes pixels with SetValue, calls BitBlt,
 * StretchBlt, StretchDIBits or TransparentBlt, and reads the result back through Value (the raw
 * pixel) or Colour (the pixel as a COLORREF). The cases cover raster operations, monochrome and
 * indexed conversions, 16-bit channels, mirroring, clipping, resampling modes, and byte-for-byte
 * agreement between specialised routines and the generic one.
 */
#include "platform/gdi/GdiBlit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "BlitSupport.h"

namespace draxl::test {
namespace {

// Adds nothing to GdiLeakCheck, so every test below fails if it leaves a GDI object alive.
class Blit : public GdiLeakCheck {};

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// Each expected colour is worked channel by channel from dest F0,0F,33 and source 3C,FF,00. SRCAND
// gives F0&3C=30, 0F&FF=0F, 33&00=00. SRCPAINT gives F0|3C=FC, 0F|FF=FF, 33|00=33. NOTSRCCOPY
// inverts the source to C3,00,FF.
TEST_F(Blit, RasterOperationsCombineDestinationAndSourceBits)
{
    struct Case {
        uint32_t rop;
        COLORREF expected;
    };
    const COLORREF dest = RGB(0xF0, 0x0F, 0x33);
    const COLORREF source = RGB(0x3C, 0xFF, 0x00);
    const Case cases[] = {
        {SRCCOPY, source},
        {SRCAND, RGB(0x30, 0x0F, 0x00)},
        {SRCPAINT, RGB(0xFC, 0xFF, 0x33)},
        {NOTSRCCOPY, RGB(0xC3, 0x00, 0xFF)},
    };
    for (const Case& c : cases) {
        // A fresh pair for each case, so every operation starts from the same destination. A
        // 32-bit destination with a 24-bit source also makes each case cross formats.
        Selected to(MakeSection(1, 1, 32));
        Selected from(MakeSection(1, 1, 24));
        to.Fill(dest);
        from.Fill(source);
        EXPECT_TRUE(BitBlt(to.Dc(), 0, 0, 1, 1, from.Dc(), 0, 0, c.rop));
        EXPECT_EQ(to.Colour(0, 0), c.expected) << std::hex << c.rop;
    }
}

TEST_F(Blit, RefusesWhatItCannotDo)
{
    Selected to(MakeSection(2, 2, 32));
    Selected from(MakeSection(2, 2, 32));
    HDC fresh = CreateCompatibleDC(nullptr);  // holds the shared stock bitmap
    // A raster operation that uses a pattern is refused, not applied to the source alone.
    EXPECT_FALSE(BitBlt(to.Dc(), 0, 0, 2, 2, from.Dc(), 0, 0, 0x00F00021));  // pattern copy
    EXPECT_FALSE(BitBlt(nullptr, 0, 0, 2, 2, from.Dc(), 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(to.Dc(), 0, 0, 2, 2, nullptr, 0, 0, SRCCOPY));
    // The fresh context still holds only the stock bitmap, so drawing into it must fail.
    EXPECT_FALSE(BitBlt(fresh, 0, 0, 1, 1, from.Dc(), 0, 0, SRCCOPY));
    // With no bits and no header there is nothing to transfer, so zero scan lines is the expected
    // count.
    EXPECT_EQ(
        StretchDIBits(to.Dc(), 0, 0, 2, 2, 0, 0, 2, 2, nullptr, nullptr, DIB_RGB_COLORS, SRCCOPY),
        0);
    // The fresh context is not owned by a Selected, so it must be deleted by hand or the leak
    // check fails.
    DeleteDC(fresh);
}

// Going from colour to monochrome, a source pixel equal to the background colour of the source
// context becomes 1 and every other pixel becomes 0. Red, blue, red therefore gives 1, 0, 1.
TEST_F(Blit, ColourToMonochromeMarksTheSourceBackgroundColour)
{
    Selected mono(CreateBitmap(3, 1, 1, 1, nullptr));
    Selected colour(MakeSection(3, 1, 24));
    colour.SetValue(0, 0, kRed);
    colour.SetValue(1, 0, kBlue);
    colour.SetValue(2, 0, kRed);
    // The background colour is set on the source context, not the destination; that is where the
    // marking reads it from.
    SetBkColor(colour.Dc(), kRed);
    ASSERT_TRUE(BitBlt(mono.Dc(), 0, 0, 3, 1, colour.Dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(mono.Value(0, 0), 1u);
    EXPECT_EQ(mono.Value(1, 0), 0u);
    EXPECT_EQ(mono.Value(2, 0), 1u);
}

TEST_F(Blit, DibPixelsBecomeMonochromeAlikeWhetherStretchedOrConverted)
{
    // A DIB brings no context whose background colour could be marked: both
    // ways take the nearer of black and white.
    const uint8_t bits[4] = {0, 1, 2, 0};  // one row: black, white, red
    // The header is 3 pixels wide and 1 row high (bottom-up), 8 bits per pixel. The row is padded
    // to four bytes. Entry 0 stays black from the zero start, entry 1 is white and entry 2 is pure
    // red, since RGBQUAD holds blue, green, red in that order.
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 3, 1, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
    info.bmiColors[1] = RGBQUAD{255, 255, 255, 0};
    info.bmiColors[2] = RGBQUAD{0, 0, 255, 0};

    Selected stretched(CreateBitmap(3, 1, 1, 1, nullptr));
    // The return value is the number of scan lines drawn, here the single row.
    ASSERT_EQ(
        StretchDIBits(stretched.Dc(), 0, 0, 3, 1, 0, 0, 3, 1, bits, &info, DIB_RGB_COLORS, SRCCOPY),
        1);
    // CreateDIBitmap is given the context holding the monochrome bitmap, so it makes a 1-bit
    // bitmap, as checked next.
    Selected converted(
        CreateDIBitmap(stretched.Dc(), &info.bmiHeader, CBM_INIT, bits, &info, DIB_RGB_COLORS));
    ASSERT_EQ(converted.Bitmap()->bitCount, 1);
    for (int32_t x = 0; x < 3; ++x) {
        // Red (255,0,0) lies nearer to black than to white, so only the white pixel at x = 1
        // becomes 1.
        EXPECT_EQ(stretched.Value(x, 0), x == 1 ? 1u : 0u) << x;
        EXPECT_EQ(converted.Value(x, 0), stretched.Value(x, 0)) << x;
    }
}

TEST_F(Blit, TransparentBltLeavesTheDestinationWhereTheSourceHasTheColour)
{
    // The source is two pixels with table kRed, kBlue. Pixel 1 is set to index 1 (blue). Pixel 0
    // is left at index 0, which the expectations below read as kRed, the transparent colour.
    Selected from(MakeSection(2, 1, 8, true, {kRed, kBlue}));
    from.SetValue(1, 0, 1);
    for (int mode : {COLORONCOLOR, HALFTONE}) {
        Selected to(MakeSection(5, 1, 24));
        to.Fill(RGB(0, 255, 0));
        SetStretchBltMode(to.Dc(), mode);
        // The copy stretches 2 columns to 5, and each destination column takes the source column
        // under its centre, (2x+1)*2/10. Columns 0 and 1 land on transparent source pixel 0 and
        // keep their green. Columns 2 to 4 take blue. Halftone must not blend the transparent
        // colour into its neighbours.
        ASSERT_TRUE(TransparentBlt(to.Dc(), 0, 0, 5, 1, from.Dc(), 0, 0, 2, 1, kRed));
        for (int32_t x = 0; x < 5; ++x)
            EXPECT_EQ(to.Colour(x, 0), 2 * x + 1 < 5 ? RGB(0, 255, 0) : kBlue) << mode << " " << x;
    }
}

TEST_F(Blit, MonochromeToColourTakesTheDestinationTextAndBackgroundColours)
{
    Selected mono(CreateBitmap(2, 1, 1, 1, nullptr));
    mono.SetValue(1, 0, 1);
    Selected colour(MakeSection(2, 1, 32));
    SetTextColor(colour.Dc(), kBlue);
    SetBkColor(colour.Dc(), kRed);
    // Going from monochrome to colour, 0 bits take the text colour of the destination context
    // (blue) and 1 bits take its background colour (red).
    ASSERT_TRUE(BitBlt(colour.Dc(), 0, 0, 2, 1, mono.Dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(colour.Colour(0, 0), kBlue);
    EXPECT_EQ(colour.Colour(1, 0), kRed);

    // Between monochrome bitmaps the bits pass unchanged.
    Selected other(CreateBitmap(2, 1, 1, 1, nullptr));
    // NOTSRCCOPY inverts the bits 0,1 into 1,0, with no colour lookup in between.
    ASSERT_TRUE(BitBlt(other.Dc(), 0, 0, 2, 1, mono.Dc(), 0, 0, NOTSRCCOPY));
    EXPECT_EQ(other.Value(0, 0), 1u);
    EXPECT_EQ(other.Value(1, 0), 0u);
}

TEST_F(Blit, IndexedDestinationsTakeTheNearestTableColour)
{
    // A 4-bit table with three given entries; the remaining entries stay zero (black) and repeat
    // entry 0.
    Selected indexed(
        MakeSection(2, 1, 4, true, {RGB(0, 0, 0), RGB(250, 10, 10), RGB(10, 10, 240)}));
    Selected colour(MakeSection(2, 1, 24));
    colour.SetValue(0, 0, RGB(200, 0, 0));
    colour.SetValue(1, 0, RGB(0, 0, 180));
    // With squared distances, (200,0,0) is nearest to entry 1 (250,10,10). (0,0,180) is 32400 from
    // black but only 3800 from (10,10,240), so it maps to entry 2.
    ASSERT_TRUE(BitBlt(indexed.Dc(), 0, 0, 2, 1, colour.Dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(indexed.Value(0, 0), 1u);
    EXPECT_EQ(indexed.Value(1, 0), 2u);
    // And an indexed source shows its table's colours.
    ASSERT_TRUE(BitBlt(colour.Dc(), 0, 0, 2, 1, indexed.Dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(colour.Colour(0, 0), RGB(250, 10, 10));
}

// Every colour meets the table entry a full search finds, however many
// colours the source has.
TEST_F(Blit, IndexedDestinationsTakeTheNearestEntryForEveryColour)
{
    // A 64 by 64 top-down 8-bit section whose table comes from DefaultColourTable. Its index is
    // compared against that same table below.
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 64, -64, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
    ASSERT_TRUE(DefaultColourTable(8, info.bmiColors));
    void* bits = nullptr;
    Selected indexed(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits));
    Selected colour(MakeSection(64, 64, 24));
    // A linear congruential sequence fills the source with many different 24-bit values, so the
    // search is tested over a wide spread of colours.
    uint32_t seed = 7;
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            seed = seed * 1664525u + 1013904223u;
            colour.SetValue(x, y, seed >> 8);
        }
    ASSERT_TRUE(BitBlt(indexed.Dc(), 0, 0, 64, 64, colour.Dc(), 0, 0, SRCCOPY));
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            const COLORREF c = colour.Colour(x, y);
            // A full linear search with a strict less-than, so on a tie the lowest index wins. The
            // blit must choose the same entry even in that case.
            uint32_t nearest = 0;
            for (uint32_t i = 1; i < 256; ++i) {
                const RGBQUAD& e = info.bmiColors[i];
                const RGBQUAD& best = info.bmiColors[nearest];
                if (ColourDistance(e.rgbRed, e.rgbGreen, e.rgbBlue, c) <
                    ColourDistance(best.rgbRed, best.rgbGreen, best.rgbBlue, c))
                    nearest = i;
            }
            // ASSERT stops at the first wrong pixel instead of reporting up to 4096 failures.
            ASSERT_EQ(indexed.Value(x, y), nearest) << x << "," << y;
        }
}

TEST_F(Blit, SixteenBitPixelsKeepTheirFiveBitChannels)
{
    // The expected values show the true section as 5-6-5 and the false one as 5-5-5.
    Selected wide(CreateSection16(1, 1, true));
    Selected narrow(CreateSection16(1, 1, false));
    Selected colour(MakeSection(1, 1, 24));
    colour.SetValue(0, 0, RGB(255, 132, 8));
    ASSERT_TRUE(BitBlt(wide.Dc(), 0, 0, 1, 1, colour.Dc(), 0, 0, SRCCOPY));
    ASSERT_TRUE(BitBlt(narrow.Dc(), 0, 0, 1, 1, colour.Dc(), 0, 0, SRCCOPY));
    // The high bits of each channel are kept: 255>>3=31, 132>>2=33 for six bits, 8>>3=1. Over five
    // bits, green is 132>>3=16.
    EXPECT_EQ(wide.Value(0, 0), (31u << 11) | (33u << 5) | 1u);
    EXPECT_EQ(narrow.Value(0, 0), (31u << 10) | (16u << 5) | 1u);
    // Reading widens each channel by repeating its top bits.
    EXPECT_EQ(wide.Colour(0, 0), RGB(255, 134, 8));
    EXPECT_EQ(narrow.Colour(0, 0), RGB(255, 132, 8));
}

// Source row 0..3 of one column, read back after a vertical transfer.
TEST_F(Blit, ExtentsOfOppositeSignsMirror)
{
    Selected from(MakeSection(1, 4, 24));
    for (int y = 0; y < 4; ++y) from.SetValue(0, y, RGB(y, 0, 0));
    struct Case {
        int32_t y, height, sourceY, sourceHeight;
        int first;  // red of destination row 0
    };
    // A negative destination height starting at y=4 covers rows 3 down to 0, so it reverses the
    // rows. A negative source extent does the same. When both are negative they cancel, and
    // destination row 0 again gets source row 0.
    const Case cases[] = {{0, 4, 0, 4, 0}, {4, -4, 0, 4, 3}, {0, 4, 4, -4, 3}, {4, -4, 4, -4, 0}};
    for (const Case& c : cases) {
        Selected to(MakeSection(1, 4, 24));
        ASSERT_TRUE(StretchBlt(to.Dc(), 0, c.y, 1, c.height, from.Dc(), 0, c.sourceY, 1,
                               c.sourceHeight, SRCCOPY));
        for (int y = 0; y < 4; ++y) {
            const int expected = c.first == 0 ? y : 3 - y;
            EXPECT_EQ(GetRValue(to.Colour(0, y)), expected) << c.height << "/" << c.sourceHeight;
        }
    }
}

TEST_F(Blit, ClipsToBothBitmapsWhateverTheExtents)
{
    Selected from(MakeSection(2, 2, 24));
    from.Fill(kRed);
    Selected to(MakeSection(4, 4, 24));
    to.Fill(kBlue);
    // Half of the source lies outside it: only the part inside is copied.
    ASSERT_TRUE(BitBlt(to.Dc(), 1, 1, 2, 2, from.Dc(), 1, 1, SRCCOPY));
    EXPECT_EQ(to.Colour(1, 1), kRed);
    EXPECT_EQ(to.Colour(2, 1), kBlue);
    EXPECT_EQ(to.Colour(1, 2), kBlue);
    // Extents at the limits of 32 bits neither hang nor write outside.
    EXPECT_TRUE(StretchBlt(to.Dc(), INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, from.Dc(), 0, 0,
                           INT32_MAX, INT32_MAX, SRCCOPY));
    // Negative extents starting at (3,3) mirror the area; with INT32_MIN the far end lies far
    // outside the bitmap and must be clipped away.
    EXPECT_TRUE(StretchBlt(to.Dc(), 3, 3, INT32_MIN, INT32_MIN, from.Dc(), 0, 0, 2, 2, SRCCOPY));
    SetStretchBltMode(to.Dc(), HALFTONE);
    EXPECT_TRUE(StretchBlt(to.Dc(), 0, 0, 1, 1, from.Dc(), INT32_MIN, INT32_MIN, INT32_MAX,
                           INT32_MAX, SRCCOPY));
    // A zero width still reports success while drawing nothing.
    EXPECT_TRUE(BitBlt(to.Dc(), 0, 0, 0, 4, from.Dc(), 0, 0, SRCCOPY));
}

// A 6 x 5 section of 8 bits whose table has a colour of its own for each pixel.
HBITMAP ThirtyColourSection()
{
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 6, -5, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
    for (uint8_t i = 0; i < 30; ++i)
        info.bmiColors[i] = RGBQUAD{uint8_t(8 * i), uint8_t(255 - 8 * i), uint8_t(100 + i), 0};
    void* bits = nullptr;
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits);
}

// Plain copies between colour formats, clipped, mirrored and stretched: each
// destination pixel inside the rectangle takes the source pixel nearest to
// its centre, the others keep their colour.
TEST_F(Blit, PlainCopiesTakeTheNearestSourcePixel)
{
    struct Formats {
        uint16_t dest, source;
    };
    struct Geometry {
        const char* name;
        int32_t x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight;
    };
    const Formats formats[] = {{24, 24}, {32, 32}, {16, 16}, {32, 24}, {24, 32}, {32, 8}, {24, 8}};
    const Geometry geometries[] = {
        {"same size", 0, 0, 6, 5, 0, 0, 6, 5},
        {"clipped on every side", -2, 1, 9, 5, 1, -1, 9, 5},
        {"mirrored", 6, 0, -6, 5, 0, 0, 6, 5},
        {"stretched", 0, 0, 6, 5, 1, 1, 3, 2},
    };
    for (const Formats& f : formats)
        for (const Geometry& g : geometries) {
            SCOPED_TRACE(::testing::Message() << f.source << " to " << f.dest << ", " << g.name);
            // The 8-bit source is the thirty-colour section, filled with indices. The other
            // sources are filled with colours that step by 8 in each channel.
            Selected from(f.source == 8 ? ThirtyColourSection() : MakeSection(6, 5, f.source));
            for (int32_t y = 0; y < 5; ++y)
                for (int32_t x = 0; x < 6; ++x)
                    from.SetValue(x, y, f.source == 8 ? 6 * y + x : RGB(8 * x, 8 * y, 8 * (x + y)));
            Selected to(MakeSection(6, 5, f.dest));
            // Fill writes its COLORREF as the raw pixel value, which is only right for 24 and 32
            // bits. A 5-5-5 pixel therefore gets 31, its full blue channel, which reads back as
            // kBlue.
            if (f.dest == 16)
                for (int32_t y = 0; y < 5; ++y)
                    for (int32_t x = 0; x < 6; ++x) to.SetValue(x, y, 31);  // blue
            else
                to.Fill(kBlue);
            ASSERT_TRUE(StretchBlt(to.Dc(), g.x, g.y, g.width, g.height, from.Dc(), g.sourceX,
                                   g.sourceY, g.sourceWidth, g.sourceHeight, SRCCOPY));
            for (int32_t y = 0; y < 5; ++y)
                for (int32_t x = 0; x < 6; ++x) {
                    const int32_t left = std::min(g.x, g.x + g.width);
                    // In the mirrored case, x=6 and width -6 give left=0 and i=5-x. Destination
                    // column 0 thus counts as the last column of the area.
                    const int32_t i = g.width < 0 ? left - g.width - 1 - x : x - g.x;
                    const int32_t j = y - g.y;
                    const int32_t w = std::abs(g.width);
                    // The centre of destination column i maps to source column
                    // (2i+1)*sourceWidth/(2w). When stretching 3 columns over 6, i=2 gives
                    // 1+5*3/12=2. When clipped, 9 columns over 9 give sx=1+i.
                    const int32_t sx = g.sourceX + (2 * i + 1) * g.sourceWidth / (2 * w);
                    const int32_t sy = g.sourceY + (2 * j + 1) * g.sourceHeight / (2 * g.height);
                    // Pixels outside the destination area, or whose source position falls outside
                    // the 6 by 5 source, must keep blue.
                    const bool inside = i >= 0 && i < w && j >= 0 && j < g.height && sx >= 0 &&
                                        sx < 6 && sy >= 0 && sy < 5;
                    EXPECT_EQ(to.Colour(x, y), inside ? from.Colour(sx, sy) : kBlue)
                        << x << "," << y;
                }
        }
}

// The fourth byte of a 32-bit pixel comes along in a copy between 32-bit
// bitmaps and stays as it was where a colour of another format arrives.
TEST_F(Blit, FourthByteOfThirtyTwoBitPixels)
{
    for (uint16_t sourceBits : {32, 24}) {
        SCOPED_TRACE(sourceBits);
        Selected from(MakeSection(2, 1, sourceBits));
        from.Fill(kRed);
        // Byte 3 is the fourth byte of pixel (0,0), because the section is top-down and row 0 is
        // stored first. It is set after Fill so that only this value is carried over.
        if (sourceBits == 32) from.Bitmap()->bits[3] = 0x11;
        Selected to(MakeSection(2, 1, 32));
        to.Bitmap()->bits[3] = 0x22;
        ASSERT_TRUE(BitBlt(to.Dc(), 0, 0, 2, 1, from.Dc(), 0, 0, SRCCOPY));
        EXPECT_EQ(to.Colour(0, 0), kRed);
        // A 24-bit source has no fourth byte to carry, so the destination keeps the 0x22 it had.
        EXPECT_EQ(to.Bitmap()->bits[3], sourceBits == 32 ? 0x11 : 0x22);
    }
}

TEST_F(Blit, OverlappingTransfersWithinOneBitmapReadTheOldPixels)
{
    Selected strip(MakeSection(4, 1, 24));
    for (int x = 0; x < 4; ++x) strip.SetValue(x, 0, RGB(x + 1, 0, 0));
    // Copying columns 0..2 onto 1..3 must read the pixels as they were before the copy. The strip
    // 1,2,3,4 must become 1,1,2,3; walking forwards in place would have given 1,1,1,1.
    ASSERT_TRUE(BitBlt(strip.Dc(), 1, 0, 3, 1, strip.Dc(), 0, 0, SRCCOPY));
    for (int x = 0; x < 4; ++x) EXPECT_EQ(GetRValue(strip.Colour(x, 0)), x == 0 ? 1 : x);
}

TEST_F(Blit, NearestPixelAndHalftoneResampling)
{
    Selected checker(MakeSection(2, 2, 24));
    checker.SetValue(0, 0, RGB(0, 0, 0));
    checker.SetValue(1, 0, RGB(255, 255, 255));
    checker.SetValue(0, 1, RGB(255, 255, 255));
    checker.SetValue(1, 1, RGB(0, 0, 0));

    Selected one(MakeSection(1, 1, 24));
    SetStretchBltMode(one.Dc(), COLORONCOLOR);
    ASSERT_TRUE(StretchBlt(one.Dc(), 0, 0, 1, 1, checker.Dc(), 0, 0, 2, 2, SRCCOPY));
    // Nearest-pixel shrinking may pick any one of the four pixels, so either black or white is
    // accepted.
    EXPECT_TRUE(one.Colour(0, 0) == 0 || one.Colour(0, 0) == 0xFFFFFF);
    // Shrinking averages the covered area.
    SetStretchBltMode(one.Dc(), HALFTONE);
    ASSERT_TRUE(StretchBlt(one.Dc(), 0, 0, 1, 1, checker.Dc(), 0, 0, 2, 2, SRCCOPY));
    // Two black and two white pixels average 127.5, and the expectation requires that to round up
    // to 128.
    EXPECT_EQ(one.Colour(0, 0), RGB(128, 128, 128));

    // Enlarging gives each source pixel its block: no colour bleeds into the
    // next block, also where the factor is not whole (2 -> 5 columns).
    Selected row(MakeSection(2, 1, 24));
    row.SetValue(0, 0, RGB(0, 0, 0));
    row.SetValue(1, 0, RGB(200, 100, 40));
    for (int32_t width : {8, 5}) {
        Selected wide(MakeSection(width, 1, 24));
        SetStretchBltMode(wide.Dc(), HALFTONE);
        // Each destination column takes the source column under its centre, so the colour changes
        // exactly where 2x+1 reaches the width. For 5 columns that is at x=2; for 8 it is at x=4.
        ASSERT_TRUE(StretchBlt(wide.Dc(), 0, 0, width, 1, row.Dc(), 0, 0, 2, 1, SRCCOPY));
        for (int32_t x = 0; x < width; ++x)
            EXPECT_EQ(wide.Colour(x, 0), 2 * x + 1 < width ? RGB(0, 0, 0) : RGB(200, 100, 40))
                << width << " " << x;
    }
    // Shrinking one way and enlarging the other averages along the first only.
    Selected tall(MakeSection(1, 4, 24));
    SetStretchBltMode(tall.Dc(), HALFTONE);
    // Each source row holds one black and one white pixel, so averaging across gives 128 on every
    // row. Stretching down only repeats rows and adds no vertical blending.
    ASSERT_TRUE(StretchBlt(tall.Dc(), 0, 0, 1, 4, checker.Dc(), 0, 0, 2, 2, SRCCOPY));
    for (int32_t y = 0; y < 4; ++y) EXPECT_EQ(tall.Colour(0, y), RGB(128, 128, 128)) << y;

    // At the same size halftone is an exact copy.
    Selected copy(MakeSection(2, 2, 24));
    SetStretchBltMode(copy.Dc(), HALFTONE);
    ASSERT_TRUE(StretchBlt(copy.Dc(), 0, 0, 2, 2, checker.Dc(), 0, 0, 2, 2, SRCCOPY));
    EXPECT_EQ(copy.Colour(1, 0), 0xFFFFFFu);
    EXPECT_EQ(copy.Colour(1, 1), 0u);
}

// Pixels that differ everywhere in every byte, the fourth byte of 32-bit
// pixels and 16-bit pixels' unused bit included.
void FillWithNoise(HBITMAP bitmap, uint32_t seed)
{
    // The byte count covers every row including its padding, so padding bytes are random too. Each
    // byte is the top byte of the advancing seed.
    const size_t bytes = size_t(bitmap->stride) * size_t(bitmap->height);
    for (size_t i = 0; i < bytes; ++i) {
        seed = seed * 1664525u + 1013904223u;
        bitmap->bits[i] = static_cast<uint8_t>(seed >> 24);
    }
}

// Transfers of common formats and factors take routines of their own; each
// must give every byte the routine for any format gives, wherever the areas
// are placed, clipped, mirrored or cut by the source's edge.
TEST_F(Blit, RoutinesForCommonFormatsMatchTheGenericOne)
{
    struct Format {
        uint16_t bitCount;
        bool topDown;
    };
    // MakeSection ignores topDown and the table for 16 bits and always asks CreateSection16 for
    // 5-5-5, so both 16-bit entries would give the same source.
    const Format sources[] = {{32, true}, {32, false}, {24, false}, {16, true}, {8, false}};
    const Format dests[] = {{32, true}, {32, false}, {24, true}, {8, true}};
    struct Case {
        const char* name;
        gdi::Area dest;
        gdi::Area source;
    };
    // Each area is x, y, width, height; the destination is 50 by 40 and the source 40 by 30. The
    // cases mix enlarging, reducing, clipping, mirroring and areas that run past the source's
    // edge.
    const Case cases[] = {
        {"enlarged 3:2, clipped", {3, 2, 60, 45}, {0, 0, 40, 30}},
        {"enlarged 2:1, odd offset", {-7, -5, 80, 60}, {0, 0, 40, 30}},
        {"enlarged 7:3 from a part", {5, 3, 28, 21}, {11, 7, 12, 9}},
        {"enlarged past the source's edge", {0, 0, 50, 40}, {30, 20, 20, 16}},
        {"enlarged, mirrored", {49, 39, -50, -40}, {1, 1, 37, 27}},
        {"reduced 1:2", {1, 2, 20, 15}, {0, 0, 40, 30}},
        {"reduced 2:3", {4, 1, 24, 18}, {2, 3, 36, 27}},
        {"reduced 13:40", {0, 0, 13, 11}, {0, 0, 40, 30}},
        {"reduced 1:8", {10, 10, 5, 3}, {0, 0, 40, 24}},
        {"reduced by odd factors", {10, 10, 3, 2}, {0, 0, 40, 30}},
        {"reduced, clipped", {-5, -3, 20, 15}, {0, 0, 40, 30}},
        {"reduced past the source's edge", {0, 0, 16, 12}, {-8, 20, 32, 24}},
        {"reduced, mirrored", {20, 0, -20, 15}, {0, 0, 40, 30}},
        {"enlarged across, reduced down", {2, 2, 60, 10}, {0, 0, 40, 30}},
        {"same width, enlarged down", {0, 0, 40, 45}, {0, 0, 40, 30}},
        {"same size", {-3, 4, 40, 30}, {0, 0, 40, 30}},
    };
    for (const Format& sourceFormat : sources) {
        Selected from(MakeSection(40, 30, sourceFormat.bitCount, sourceFormat.topDown,
                                  {kRed, kBlue, RGB(1, 2, 3), RGB(90, 180, 250)}));
        FillWithNoise(from.Bitmap(), 7);
        for (const Format& destFormat : dests) {
            for (const Case& c : cases) {
                for (const int mode : {HALFTONE, COLORONCOLOR}) {
                    for (const uint32_t rop : {SRCCOPY, SRCPAINT}) {
                        SCOPED_TRACE(::testing::Message()
                                     << c.name << ", " << sourceFormat.bitCount << " bits"
                                     << (sourceFormat.topDown ? " top-down" : " bottom-up")
                                     << " into " << destFormat.bitCount << " bits"
                                     << (destFormat.topDown ? " top-down" : " bottom-up")
                                     << (mode == HALFTONE ? ", halftone" : ", nearest")
                                     << (rop == SRCCOPY ? "" : ", SRCPAINT"));
                        auto transfer = [&](const Selected& to) {
                            SetStretchBltMode(to.Dc(), mode);
                            // Both destinations are filled with the same noise before their
                            // transfers. Pixels left untouched must then still agree, and SRCPAINT
                            // combines with identical old pixels.
                            FillWithNoise(to.Bitmap(), 99);
                            ASSERT_TRUE(StretchBlt(to.Dc(), int32_t(c.dest.x), int32_t(c.dest.y),
                                                   int32_t(c.dest.width), int32_t(c.dest.height),
                                                   from.Dc(), int32_t(c.source.x),
                                                   int32_t(c.source.y), int32_t(c.source.width),
                                                   int32_t(c.source.height), rop));
                        };
                        auto makeDest = [&] {
                            return MakeSection(50, 40, destFormat.bitCount, destFormat.topDown,
                                               {kRed, kBlue, RGB(1, 2, 3), RGB(90, 180, 250)});
                        };
                        Selected fast(makeDest());
                        Selected generic(makeDest());
                        transfer(fast);
                        {
                            // The reference object lives only while the generic destination is
                            // filled. Fast has already taken whatever routine its format and
                            // factor select, and the comparison expects generic to have gone
                            // through the generic routine.
                            gdi::GenericTransfersOnly reference;
                            transfer(generic);
                        }
                        // All 40 rows are compared, padding included, so a routine that writes
                        // outside its area also shows up.
                        const size_t bytes = size_t(fast.Bitmap()->stride) * 40;
                        const auto mismatch =
                            std::mismatch(fast.Bitmap()->bits, fast.Bitmap()->bits + bytes,
                                          generic.Bitmap()->bits);
                        // The byte offset of the first difference is reported, so it can be mapped
                        // back to a row and pixel.
                        ASSERT_EQ(mismatch.first, fast.Bitmap()->bits + bytes)
                            << "first at byte " << mismatch.first - fast.Bitmap()->bits;
                    }
                }
            }
        }
    }
}

TEST_F(Blit, StretchDIBitsMeasuresABottomUpSourceFromItsBottomRow)
{
    // Three rows of one byte each, padded to four: stored bottom row first.
    const uint8_t bits[12] = {0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
    BITMAPINFO info{};
    // A positive height makes the section bottom-up; table entry i has red 10i.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 1, 3, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
    for (int i = 0; i < 3; ++i) info.bmiColors[i] = RGBQUAD{0, 0, static_cast<uint8_t>(10 * i), 0};

    Selected to(MakeSection(1, 3, 24));
    ASSERT_EQ(StretchDIBits(to.Dc(), 0, 0, 1, 3, 0, 0, 1, 3, bits, &info, DIB_RGB_COLORS, SRCCOPY),
              3);
    // The stored rows hold indices 0, 1, 2 from the bottom up, so index 2 (red 20) is the top row
    // and index 0 the bottom row.
    EXPECT_EQ(GetRValue(to.Colour(0, 0)), 20);  // the last stored row is the top one
    EXPECT_EQ(GetRValue(to.Colour(0, 2)), 0);

    // Rows 1 and 2 from the bottom are the top two.
    Selected two(MakeSection(1, 2, 24));
    // Source y 1 with height 2 counts from the bottom row and selects stored rows 1 and 2. Drawn
    // top first, they read red 20, then 10.
    ASSERT_EQ(StretchDIBits(two.Dc(), 0, 0, 1, 2, 0, 1, 1, 2, bits, &info, DIB_RGB_COLORS, SRCCOPY),
              2);
    EXPECT_EQ(GetRValue(two.Colour(0, 0)), 20);
    EXPECT_EQ(GetRValue(two.Colour(0, 1)), 10);
}

}  // namespace
}  // namespace draxl::test
