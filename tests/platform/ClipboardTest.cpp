/*
 * Checks the TClipboard store end to end. A bitmap assigned to it is copied into another bitmap,
 * and the change callback fires once per Assign or Clear. It also comes out as a packed DIB that a
 * second store can take in and hand on. Packed DIBs that break the header rules are refused, and
 * the store keeps what it held before. Pixels are read and written straight on each bitmap's
 * surface through the gdi helpers.
 */
#include "platform/graphics/Clipboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "BlitSupport.h"
#include "platform/Exception.h"

namespace draxl::test {
namespace {

class ClipboardStore : public GdiLeakCheck {};

// Reads the raw stored value at column x of row y and turns it into a COLORREF with the surface's
// own conversion.
COLORREF PixelOf(HBITMAP bitmap, int32_t x, int32_t y)
{
    const gdi::Surface s = gdi::SurfaceOf(bitmap);
    return gdi::ValueToColour(s, gdi::ReadValue(s, s.Row(y), x));
}

// The colour argument is written as the raw pixel value with no conversion. For an indexed format
// it is therefore a table index, which the 8-bit test relies on.
void PaintPixel(TBitmap& bitmap, int32_t x, int32_t y, COLORREF colour)
{
    const gdi::Surface s = gdi::SurfaceOf(bitmap.Handle());
    gdi::WriteValue(s, s.Row(y), x, colour);
}

TEST_F(ClipboardStore, PassesABitmapFromOneGraphicToAnother)
{
    TClipboard clipboard;
    int changes = 0;
    clipboard.SetOnChange([&] { ++changes; });
    EXPECT_FALSE(clipboard.HasFormat(CF_BITMAP));

    TBitmap source;
    source.SetPixelFormat(TPixelFormat::pf24bit);
    source.SetSize(2, 1);
    PaintPixel(source, 1, 0, RGB(10, 20, 30));
    clipboard.Assign(source);
    EXPECT_TRUE(clipboard.HasFormat(CF_BITMAP));
    EXPECT_FALSE(clipboard.HasFormat(CF_PALETTE));
    EXPECT_EQ(changes, 1);

    TBitmap target;
    clipboard.AssignTo(target);
    EXPECT_EQ(PixelOf(target.Handle(), 1, 0), RGB(10, 20, 30));
    // The target must end up with a handle of its own, not the one the clipboard keeps.
    EXPECT_NE(target.Handle(), reinterpret_cast<HBITMAP>(clipboard.Data()));

    clipboard.Clear();
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(clipboard.HasFormat(CF_BITMAP));
    EXPECT_THROW(clipboard.AssignTo(target), Exception);
}

TEST_F(ClipboardStore, BridgesThroughPackedDibs)
{
    TClipboard clipboard;
    EXPECT_TRUE(clipboard.PackedDib().empty());
    TBitmap source;
    source.SetPixelFormat(TPixelFormat::pf8bit);
    source.SetSize(3, 2);
    PaintPixel(source, 2, 0, 0);  // the halftone table's black
    clipboard.Assign(source);
    const std::vector<uint8_t> dib = clipboard.PackedDib();
    // The smallest valid size is a 40-byte header, plus 256 four-byte colour entries for 8 bits,
    // plus 8 bytes of pixels: two rows of 3 bytes, each padded to 4.
    ASSERT_GE(dib.size(), 40u + 256 * 4 + 8);

    TClipboard other;
    other.SetPackedDib(dib);
    TBitmap target;
    other.AssignTo(target);
    EXPECT_EQ(target.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(PixelOf(target.Handle(), 2, 0), 0u);
    // Pixel (0,1) was never painted, yet after the round trip it reads as white.
    EXPECT_EQ(PixelOf(target.Handle(), 0, 1), RGB(255, 255, 255));
}

TEST_F(ClipboardStore, RejectsDataThatIsNoDibAndKeepsItsContent)
{
    TClipboard clipboard;
    TBitmap source;
    source.SetSize(1, 1);
    clipboard.Assign(source);
    const std::vector<uint8_t> good = clipboard.PackedDib();

    // Copies the good DIB, lets the lambda edit its header, and writes the header back, so each
    // bad case differs from valid data in one field only.
    auto changed = [&](void (*change)(BITMAPINFOHEADER&)) {
        std::vector<uint8_t> dib = good;
        BITMAPINFOHEADER header;
        std::memcpy(&header, dib.data(), sizeof header);
        change(header);
        std::memcpy(dib.data(), &header, sizeof header);
        return dib;
    };
    const std::vector<std::vector<uint8_t>> bad = {
        {},
        std::vector<uint8_t>(good.begin(), good.end() - 1),
        changed([](BITMAPINFOHEADER& h) { h.biBitCount = 2; }),
        changed([](BITMAPINFOHEADER& h) { h.biCompression = 3; }),
        changed([](BITMAPINFOHEADER& h) { h.biSize = 12; }),
        changed([](BITMAPINFOHEADER& h) { h.biSize = 0x7FFFFFFF; }),
        changed([](BITMAPINFOHEADER& h) { h.biHeight = INT32_MIN; }),
        changed([](BITMAPINFOHEADER& h) { h.biWidth = 0x7FFFFFFF; }),
        changed([](BITMAPINFOHEADER& h) { h.biHeight = -0x7FFFFFFF; }),
        changed([](BITMAPINFOHEADER& h) { h.biClrUsed = 0xFFFFFFFF; }),
    };
    // Each refusal must throw and must leave the stored DIB byte for byte equal to the good one.
    for (size_t i = 0; i < bad.size(); ++i) {
        EXPECT_THROW(clipboard.SetPackedDib(bad[i]), Exception) << i;
        EXPECT_EQ(clipboard.PackedDib(), good) << i;
    }
}

}  // namespace
}  // namespace draxl::test
