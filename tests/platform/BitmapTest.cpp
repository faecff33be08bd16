/*
 * Tests the platform layer's GDI-style bitmap functions and the TBitmap class built on them. The
 * first group checks GetObject, CreateBitmap, CreateCompatibleBitmap, CreateDIBitmap, GetDIBits
 * and ColorToRGB against handle fields and pixels read back through the Selected helper. The
 * second group drives TBitmap: its handle appears only once both sizes are set, resizing and
 * reformatting keep the picture, copies are independent, transparent colours drop out when drawn,
 * handles can be adopted and released, and BMP streams and the clipboard round-trip. Pixels are
 * read straight from a bitmap's surface with PixelOf, or from a selected target, rather than
 * through a canvas.
 */
#include "platform/graphics/Bitmap.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "BlitSupport.h"
#include "platform/Exception.h"
#include "platform/gdi/GdiBlit.h"
#include "platform/os/Streams.h"

namespace draxl::test {
namespace {

class Bitmaps : public GdiLeakCheck {};

TEST_F(Bitmaps, GetObjectDescribesBitmapsAndPalettes)
{
    struct Case {
        HBITMAP bitmap;
        int32_t widthBytes;
        uint16_t bitsPixel;
        bool hasBits;
    };
    // Row bytes are padded to multiples of four here: 5 pixels at 8 bits need 5 bytes and report
    // 8, 17 monochrome pixels need 3 and report 4, 5 pixels at 16 bits need 10 and report 12.
    const Case cases[] = {
        {MakeSection(5, 3, 8, false), 8, 8, true},
        {MakeSection(5, 3, 24, true), 16, 24, true},
        {CreateBitmap(17, 3, 1, 1, nullptr), 4, 1, false},
        {CreateCompatibleBitmap(nullptr, 5, 3), 20, 32, false},
        {CreateSection16(5, 3, true), 12, 16, true},
    };
    for (const Case& c : cases) {
        BITMAP description{};
        // GetObject fills a BITMAP and returns its size only when the buffer is large enough; one
        // byte short gives 0.
        ASSERT_EQ(GetObject(c.bitmap, sizeof description, &description), int(sizeof description));
        EXPECT_EQ(description.bmWidth, c.bitmap->width);
        EXPECT_EQ(description.bmHeight, 3);
        EXPECT_EQ(description.bmWidthBytes, c.widthBytes);
        EXPECT_EQ(description.bmPlanes, 1);
        EXPECT_EQ(description.bmBitsPixel, c.bitsPixel);
        // Only DIB sections expose their pixel memory; device bitmaps report null bits.
        EXPECT_EQ(description.bmBits != nullptr, c.hasBits);
        EXPECT_EQ(GetObject(c.bitmap, sizeof description - 1, &description), 0);
        DeleteObject(c.bitmap);
    }
    HPALETTE palette = CreateHalftonePalette(nullptr);
    uint16_t entries = 0;
    // For a palette GetObject writes the entry count as a 16-bit value and returns 2; the halftone
    // palette has 256 entries.
    EXPECT_EQ(GetObject(palette, sizeof entries, &entries), 2);
    EXPECT_EQ(entries, 256);
    DeleteObject(palette);
    BITMAP description{};
    EXPECT_EQ(GetObject(nullptr, sizeof description, &description), 0);
}

TEST_F(Bitmaps, DeviceBitmapsAreMonochromeOrOfTheScreenFormat)
{
    // CreateBitmap accepts only one bit per pixel and positive sizes; huge compatible bitmaps are
    // refused as well.
    EXPECT_EQ(CreateBitmap(4, 4, 1, 8, nullptr), nullptr);
    EXPECT_EQ(CreateBitmap(0, 4, 1, 1, nullptr), nullptr);
    EXPECT_EQ(CreateBitmap(-4, 4, 1, 1, nullptr), nullptr);
    EXPECT_EQ(CreateCompatibleBitmap(nullptr, INT32_MAX, INT32_MAX), nullptr);
    EXPECT_EQ(CreateBitmap(1 << 15, 1 << 14, 1, 1, nullptr), nullptr);  // over 2^28 pixels

    const uint8_t rows[4] = {0x80, 0, 0x40, 0};  // top-down, padded to 2 bytes
    Selected mono(CreateBitmap(2, 2, 1, 1, rows));
    // A set bit reads back as white: 0x80 sets pixel (0,0), and 0x40 in the second row sets pixel
    // (1,1).
    EXPECT_EQ(mono.Colour(0, 0), 0xFFFFFFu);
    EXPECT_EQ(mono.Colour(1, 0), 0u);
    EXPECT_EQ(mono.Colour(1, 1), 0xFFFFFFu);

    // A fresh memory context holds a monochrome bitmap, so its compatible
    // bitmaps are monochrome too; a context with colour gives colour.
    HDC fresh = CreateCompatibleDC(nullptr);
    // Compatible with the fresh context, the bitmap takes that context's monochrome format.
    HBITMAP fromFresh = CreateCompatibleBitmap(fresh, 2, 2);
    EXPECT_EQ(fromFresh->bitCount, 1);
    Selected colour(MakeSection(2, 2, 24));
    HBITMAP fromColour = CreateCompatibleBitmap(colour.Dc(), 2, 2);
    // The context holding a 24-bit section gives a 32-bit device bitmap rather than a DIB section.
    EXPECT_EQ(fromColour->bitCount, 32);
    EXPECT_FALSE(fromColour->isDibSection);
    DeleteObject(fromFresh);
    DeleteObject(fromColour);
    DeleteDC(fresh);
}

TEST_F(Bitmaps, CreateDIBitmapCopiesTheDibPixels)
{
    const uint8_t bits[8] = {0x10, 0, 0, 0, 0x01, 0, 0, 0};  // bottom-up, 4 bits, 2x2
    BITMAPINFO info{};
    // 4-bit indices, two pixels per byte, each row padded to four bytes; the first row in memory
    // is the bottom one, so 0x10 puts index 1 at (0,1) and 0x01 puts it at (1,0).
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 2, 1, 4, BI_RGB, 0, 0, 0, 0, 0};
    info.bmiColors[0] = RGBQUAD{0, 0, 0, 0};
    // RGBQUAD holds blue, green, red, so this entry is RGB(200, 0, 0).
    info.bmiColors[1] = RGBQUAD{0, 0, 200, 0};
    Selected colour(MakeSection(1, 1, 24));
    Selected copy(
        CreateDIBitmap(colour.Dc(), &info.bmiHeader, CBM_INIT, bits, &info, DIB_RGB_COLORS));
    // The copy is a device bitmap compatible with the colour context, hence 32 bits.
    EXPECT_EQ(copy.Bitmap()->bitCount, 32);
    EXPECT_EQ(copy.Colour(0, 0), 0u);
    EXPECT_EQ(copy.Colour(1, 0), RGB(200, 0, 0));
    EXPECT_EQ(copy.Colour(0, 1), RGB(200, 0, 0));
    EXPECT_EQ(copy.Colour(1, 1), 0u);
}

// An uncompressed, bottom-up (positive height), one-plane header with all other fields zero.
BITMAPINFO DibInfo(int32_t width, int32_t height, uint16_t bitCount)
{
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, bitCount, BI_RGB, 0, 0, 0, 0, 0};
    return info;
}

TEST_F(Bitmaps, GetDIBitsKeepsIndicesWhenTheyFitAndMatchesColoursOtherwise)
{
    // Entries 1 and 2 are the same colour, so only kept indices, not matched colours, can tell
    // them apart.
    Selected indexed(MakeSection(3, 2, 8, true, {RGB(1, 2, 3), RGB(200, 0, 0), RGB(200, 0, 0)}));
    indexed.SetValue(0, 0, 2);
    indexed.SetValue(1, 1, 1);
    BITMAPINFO info = DibInfo(3, 2, 8);
    uint8_t bits[8] = {};
    ASSERT_EQ(GetDIBits(nullptr, indexed.Bitmap(), 0, 2, bits, &info, DIB_RGB_COLORS), 2);
    // Rows of three bytes are padded to four; bottom-up, image row 1 fills bits 0 to 3 and row 0
    // bits 4 to 7, so bits[4] is pixel (0,0).
    EXPECT_EQ(bits[4], 2);  // the top row is stored last
    EXPECT_EQ(bits[1], 1);
    EXPECT_EQ(info.bmiColors[0].rgbBlue, 3);
    EXPECT_EQ(info.bmiColors[2].rgbRed, 200);

    // Deeper pixels are matched to the halftone table.
    Selected colour(MakeSection(3, 2, 32));
    colour.Fill(RGB(255, 255, 255));
    colour.SetValue(2, 0, RGB(250, 0, 5));
    ASSERT_EQ(GetDIBits(nullptr, colour.Bitmap(), 0, 2, bits, &info, DIB_RGB_COLORS), 2);
    // bits[4 + 2] is pixel (2,0), whose (250,0,5) must land on the halftone table's pure red.
    const RGBQUAD& red = info.bmiColors[bits[4 + 2]];
    EXPECT_EQ(RGB(red.rgbRed, red.rgbGreen, red.rgbBlue), RGB(255, 0, 0));
    const RGBQUAD& white = info.bmiColors[bits[0]];
    EXPECT_EQ(RGB(white.rgbRed, white.rgbGreen, white.rgbBlue), RGB(255, 255, 255));
}

TEST_F(Bitmaps, GetDIBitsConvertsSixteenBitPixelsAndCountsScanLinesFromTheBottom)
{
    Selected wide(CreateSection16(1, 3, true));
    // y << 11 puts y in the red field, which widens to 8 y at 24 bits: 8 for row 1, 16 for row 2.
    for (int y = 0; y < 3; ++y) wide.SetValue(0, y, static_cast<uint32_t>(y) << 11);
    BITMAPINFO info = DibInfo(1, 2, 24);
    uint8_t bits[8] = {};
    // Lines 1 and 2 from the bottom: image rows 1 and 0, bottom-up.
    ASSERT_EQ(GetDIBits(nullptr, wide.Bitmap(), 1, 5, bits, &info, DIB_RGB_COLORS), 2);
    // The 24-bit pixel is stored blue, green, red, so red sits at offset 2 of each four-byte row.
    EXPECT_EQ(bits[2], 8);  // red of row 1
    EXPECT_EQ(bits[6], 0);  // red of row 0
    // With a top-down destination the same call counts lines from the top, giving rows 1 and 2
    // stored in that order.
    info.bmiHeader.biHeight = -2;
    ASSERT_EQ(GetDIBits(nullptr, wide.Bitmap(), 1, 2, bits, &info, DIB_RGB_COLORS), 2);
    EXPECT_EQ(bits[2], 8);
    EXPECT_EQ(bits[6], 16);
    // A start line at the source height leaves no lines to copy.
    EXPECT_EQ(GetDIBits(nullptr, wide.Bitmap(), 3, 1, bits, &info, DIB_RGB_COLORS), 0);

    BITMAPINFO described{};
    // With null bits and an empty header, GetDIBits fills in the bitmap's size and depth and
    // returns its line count.
    EXPECT_EQ(GetDIBits(nullptr, wide.Bitmap(), 0, 3, nullptr, &described, DIB_RGB_COLORS), 3);
    EXPECT_EQ(described.bmiHeader.biWidth, 1);
    EXPECT_EQ(described.bmiHeader.biHeight, 3);
    EXPECT_EQ(described.bmiHeader.biBitCount, 16);
}

TEST(ColorToRGB, ResolvesSystemColoursAndPassesOthers)
{
    EXPECT_EQ(ColorToRGB(0x00123456), 0x00123456u);
    EXPECT_EQ(ColorToRGB(clWindow), RGB(255, 255, 255));
    EXPECT_EQ(ColorToRGB(clWindowText), RGB(0, 0, 0));
    // The value with the top bit set and a low byte of 0xFF gives black (0).
    EXPECT_EQ(ColorToRGB(static_cast<TColor>(0x800000FF)), 0u);
}

// --- TBitmap ---------------------------------------------------------------------

class Bitmap : public GdiLeakCheck {};

COLORREF PixelOf(const TBitmap& bitmap, int32_t x, int32_t y)
{
    // Reads the stored value at (x, y) from the bitmap's surface and converts it to a COLORREF.
    const gdi::Surface s = gdi::SurfaceOf(bitmap.Handle());
    return gdi::ValueToColour(s, gdi::ReadValue(s, s.Row(y), x));
}

TEST_F(Bitmap, StartsEmptyAndGetsAWhiteBitmapOfItsFormatOnceSized)
{
    struct Case {
        TPixelFormat format;
        uint16_t bitCount;
        bool dibSection;
    };
    // pfDevice gives a 32-bit device bitmap; pf15bit and pf16bit are both 16 bits and differ only
    // in the rgb565 flag.
    const Case cases[] = {
        {TPixelFormat::pfDevice, 32, false}, {TPixelFormat::pf1bit, 1, true},
        {TPixelFormat::pf4bit, 4, true},     {TPixelFormat::pf8bit, 8, true},
        {TPixelFormat::pf15bit, 16, true},   {TPixelFormat::pf16bit, 16, true},
        {TPixelFormat::pf24bit, 24, true},   {TPixelFormat::pf32bit, 32, true},
    };
    for (const Case& c : cases) {
        TBitmap bitmap;
        EXPECT_TRUE(bitmap.IsEmpty());
        bitmap.SetPixelFormat(c.format);
        bitmap.SetWidth(3);
        // With only the width set there is still no handle; the bitmap is created once the height
        // is set too.
        EXPECT_EQ(bitmap.Handle(), nullptr);
        bitmap.SetHeight(2);
        ASSERT_NE(bitmap.Handle(), nullptr);
        EXPECT_EQ(bitmap.PixelFormat(), c.format);
        EXPECT_EQ(bitmap.Handle()->bitCount, c.bitCount);
        EXPECT_EQ(bitmap.Handle()->isDibSection, c.dibSection);
        EXPECT_EQ(bitmap.Handle()->rgb565, c.format == TPixelFormat::pf16bit);
        // A new bitmap is white in every format, checked here at its far corner.
        EXPECT_EQ(PixelOf(bitmap, 2, 1), 0xFFFFFFu) << static_cast<int>(c.format);
        EXPECT_EQ(bitmap.Canvas().Handle()->bitmap, bitmap.Handle());
    }
}

TEST_F(Bitmap, ResizingAndReformattingKeepThePicture)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(2, 2);
    Selected red(MakeSection(1, 1, 24));
    red.Fill(RGB(255, 0, 0));
    ASSERT_TRUE(BitBlt(bitmap.Canvas().Handle(), 1, 0, 1, 1, red.Dc(), 0, 0, SRCCOPY));

    // Growing the width keeps the red pixel and fills the new column with white.
    bitmap.SetWidth(3);
    EXPECT_EQ(PixelOf(bitmap, 1, 0), RGB(255, 0, 0));
    EXPECT_EQ(PixelOf(bitmap, 2, 0), RGB(255, 255, 255));
    // Dropping to 4 bits keeps the red and white already drawn.
    bitmap.SetPixelFormat(TPixelFormat::pf4bit);
    EXPECT_EQ(bitmap.Handle()->bitCount, 4);
    EXPECT_EQ(PixelOf(bitmap, 1, 0), RGB(255, 0, 0));
    EXPECT_EQ(PixelOf(bitmap, 0, 1), RGB(255, 255, 255));
    // A zero height empties the bitmap again.
    bitmap.SetHeight(0);
    EXPECT_TRUE(bitmap.IsEmpty());
}

TEST_F(Bitmap, CopiesAnotherBitmapAndDrawsItself)
{
    TBitmap source;
    source.SetPixelFormat(TPixelFormat::pf8bit);
    source.SetSize(2, 1);
    source.SetTransparent(true);
    source.SetTransparentColor(RGB(1, 2, 3));
    TBitmap copy;
    // The copy gets its own handle but the format, size and transparency settings of the source.
    copy.CopyFrom(&source);
    EXPECT_NE(copy.Handle(), source.Handle());
    EXPECT_EQ(copy.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(copy.Width(), 2);
    EXPECT_TRUE(copy.IsTransparent());
    EXPECT_EQ(copy.TransparentColor(), RGB(1, 2, 3));

    Selected target(MakeSection(4, 2, 24));
    TCanvas canvas;
    canvas.SetHandle(target.Dc());
    // Stretching 2x1 to 4x2 makes each source pixel cover two by two target pixels, so (3,1) shows
    // source pixel (1,0), which is white.
    canvas.StretchDraw(TRect{0, 0, 4, 2}, copy);
    EXPECT_EQ(target.Colour(3, 1), RGB(255, 255, 255));

    // Copying from null empties the bitmap.
    copy.CopyFrom(nullptr);
    EXPECT_TRUE(copy.IsEmpty());
}

TEST_F(Bitmap, TransparentBitmapsDrawWithoutTheirTransparentColour)
{
    struct Case {
        const char* what;
        bool transparent;
        TColor colour;
        COLORREF left;  // drawn where the bitmap is red
    };
    constexpr COLORREF kGreen = RGB(0, 255, 0);
    const Case cases[] = {
        {"opaque", false, RGB(255, 0, 0), RGB(255, 0, 0)},
        {"red transparent", true, RGB(255, 0, 0), kGreen},
        {"bottom-left pixel transparent", true, clDefault, kGreen},
        {"other colour transparent", true, RGB(1, 2, 3), RGB(255, 0, 0)},
    };
    for (const Case& c : cases) {
        TBitmap bitmap;
        bitmap.SetPixelFormat(TPixelFormat::pf24bit);
        bitmap.SetSize(2, 1);  // white
        const gdi::Surface s = gdi::SurfaceOf(bitmap.Handle());
        // Pixel 0 is written red straight into the surface; pixel 1 keeps the white of a new
        // bitmap.
        gdi::WriteValue(s, s.Row(0), 0, RGB(255, 0, 0));
        bitmap.SetTransparent(c.transparent);
        bitmap.SetTransparentColor(c.colour);

        Selected target(MakeSection(4, 2, 24));
        target.Fill(kGreen);
        TCanvas canvas;
        canvas.SetHandle(target.Dc());
        canvas.StretchDraw(TRect{0, 0, 4, 2}, bitmap);
        // Target (1,1) shows source pixel (0,0): red when drawn, the green background where red is
        // transparent.
        EXPECT_EQ(target.Colour(1, 1), c.left) << c.what;
        EXPECT_EQ(target.Colour(3, 1), RGB(255, 255, 255)) << c.what;
    }
}

TEST_F(Bitmap, TransparentColourDefaultsToTheBottomLeftPixel)
{
    TBitmap bitmap;
    // Without a bitmap there is no pixel to take, so the colour stays clDefault.
    EXPECT_EQ(bitmap.TransparentColor(), clDefault);
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(1, 2);
    const gdi::Surface s = gdi::SurfaceOf(bitmap.Handle());
    // Row 1 of a two-row bitmap is its bottom row, so this pixel becomes the transparent colour.
    gdi::WriteValue(s, s.Row(1), 0, RGB(9, 8, 7));
    EXPECT_EQ(bitmap.TransparentColor(), static_cast<TColor>(RGB(9, 8, 7)));
}

TEST_F(Bitmap, HandlesCanBeAdoptedAndReleased)
{
    TBitmap bitmap;
    // The section made with false has no rgb565 flag, so it is reported as pf15bit.
    bitmap.SetHandle(CreateSection16(4, 5, false));
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf15bit);
    EXPECT_EQ(bitmap.Width(), 4);
    EXPECT_EQ(bitmap.Height(), 5);
    // Releasing hands the handle back unselected, so the caller can delete it.
    HBITMAP released = bitmap.ReleaseHandle();
    EXPECT_TRUE(bitmap.IsEmpty());
    EXPECT_EQ(released->selectedCount, 0);
    EXPECT_TRUE(DeleteObject(released));
}

TEST_F(Bitmap, FileStreamsRoundTripAndRejectBadData)
{
    for (TPixelFormat format : {TPixelFormat::pf1bit, TPixelFormat::pf8bit, TPixelFormat::pf16bit,
                                TPixelFormat::pf24bit, TPixelFormat::pfDevice}) {
        TBitmap bitmap;
        bitmap.SetPixelFormat(format);
        bitmap.SetSize(3, 2);
        const gdi::Surface s = gdi::SurfaceOf(bitmap.Handle());
        gdi::WriteValue(s, s.Row(0), 1, 0);  // black in every format
        TMemoryStream stream;
        // The stream starts with the BMP signature; reading it back must give the same size and
        // the black and white pixels.
        bitmap.WriteToStream(stream);
        ASSERT_EQ(stream.Bytes()[0], 'B');
        stream.SetPosition(0);
        TBitmap read;
        read.ReadFromStream(stream);
        ASSERT_EQ(read.Width(), 3);
        EXPECT_EQ(PixelOf(read, 1, 0), 0u);
        EXPECT_EQ(PixelOf(read, 2, 1), 0xFFFFFFu);
    }

    TBitmap keeps;
    keeps.SetSize(2, 2);
    // A 14-byte file header and a 40-byte info header, all zero but the signature.
    std::vector<uint8_t> emptyHeader(14 + 40, 0);
    emptyHeader[0] = 'B';
    emptyHeader[1] = 'M';
    // A stream that ends after the signature, one with a wrong signature, and one with an all-zero
    // header.
    const std::vector<std::vector<uint8_t>> bad = {
        {'B', 'M', 0},
        {'X', 'Y', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        emptyHeader,
    };
    for (const auto& bytes : bad) {
        TMemoryStream stream(bytes);
        EXPECT_THROW(keeps.ReadFromStream(stream), Exception);
        // Each failed read leaves the previous 2x2 bitmap in place.
        EXPECT_EQ(keeps.Width(), 2);
    }
}

TEST_F(Bitmap, ClipboardFormatHandsOutCopies)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf4bit);
    bitmap.SetSize(2, 2);
    TClipboardFormat format = 0;
    THandle data = 0;
    HPALETTE palette = nullptr;
    // The bitmap hands out CF_BITMAP with a new handle copied from its own, and a 16-entry palette
    // for its 4-bit format.
    bitmap.WriteClipboardFormat(format, data, palette);
    EXPECT_EQ(format, CF_BITMAP);
    auto* copy = reinterpret_cast<BitmapObject*>(data);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, bitmap.Handle());
    EXPECT_EQ(GetPaletteEntryCount(palette), 16u);

    TBitmap read;
    read.ReadClipboardFormat(format, data, palette);
    EXPECT_EQ(read.PixelFormat(), TPixelFormat::pf4bit);
    // Reading takes its own copy, so the handed-out handle stays with the test, which deletes it
    // below.
    EXPECT_NE(read.Handle(), copy);
    // A wrong format or a zero handle is refused, and the bitmap read before keeps its width.
    EXPECT_THROW(read.ReadClipboardFormat(CF_PALETTE, data, palette), Exception);
    EXPECT_THROW(read.ReadClipboardFormat(CF_BITMAP, 0, nullptr), Exception);
    EXPECT_EQ(read.Width(), 2);
    DeleteObject(copy);
    DeleteObject(palette);
}

}  // namespace
}  // namespace draxl::test
