// Images through the clipboard, which only ever holds ordinary bitmaps.
#include <gtest/gtest.h>

#include "RenderSupport.h"
#include "platform/graphics/Clipboard.h"
#include "support/ImageHelpers.h"

namespace draxl::test {
namespace {

// Checks how a PNG image crosses the clipboard, both through a TClipboard object (Assign, then
// AssignTo) and through the lower-level WriteClipboardFormat and ReadClipboardFormat calls, which
// pass a format, a data handle and a palette. A keyed RGB image comes back with only IHDR, IDAT
// and IEND chunks and no transparency, and its key pixel is replaced by the white of the bitmap
// behind it. An 8-bit bitmap comes back with a PLTE chunk. Failures must reach the caller: reading
// CF_PALETTE with no data throws and leaves the image unchanged, an empty image writes CF_BITMAP
// with a zero handle, and a draw that fails throws and leaves the handle zero. The test that
// receives a bitmap and a palette deletes both itself.
class ClipboardTransfer : public GdiLeakCheck {};

TEST_F(ClipboardTransfer, RoundTripKeepsThePixelsAndAddsNoTransparency)
{
    TPNGObject keyed;
    BuildImage(keyed, {2, 1, 8, 2, {}, {0, 9, 0, 9, 0, 9}});
    SetRow(keyed, 0, {9, 9, 9, 30, 20, 10});

    TClipboard clipboard;
    clipboard.Assign(keyed);
    ASSERT_TRUE(clipboard.HasFormat(CF_BITMAP));
    TPNGObject pasted;
    clipboard.AssignTo(pasted);
    EXPECT_EQ(ChunkTypes(pasted), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_EQ(pasted.TransparencyKind(), TransparencyKind::None);
    EXPECT_EQ(pasted.ReadPixel(0, 0), RGB(255, 255, 255));  // the key showed the white bitmap
    EXPECT_EQ(pasted.ReadPixel(1, 0), RGB(10, 20, 30));
}

TEST_F(ClipboardTransfer, IndexedBitmapsComeBackIndexedWithoutTransparency)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf8bit);
    bitmap.SetSize(3, 1);
    bitmap.SetTransparent(true);
    TClipboardFormat format = 0;
    THandle data = 0;
    HPALETTE palette = nullptr;
    bitmap.WriteClipboardFormat(format, data, palette);

    TPNGObject image;
    image.ReadClipboardFormat(format, data, palette);
    EXPECT_EQ(ChunkTypes(image), (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
    EXPECT_EQ(image.ReadPixel(2, 0), RGB(255, 255, 255));
    DeleteObject(reinterpret_cast<HBITMAP>(data));
    DeleteObject(palette);
}

TEST_F(ClipboardTransfer, UnreadableDataLeavesTheImageAsItWas)
{
    TPNGObject image;
    BuildImage(image, {2, 2, 8, 2});
    EXPECT_THROW(image.ReadClipboardFormat(CF_PALETTE, 0, nullptr), Exception);
    EXPECT_EQ(image.Width(), 2);

    TPNGObject empty;
    TClipboardFormat format = 0;
    THandle data = 1;
    HPALETTE palette = nullptr;
    empty.WriteClipboardFormat(format, data, palette);
    EXPECT_EQ(format, CF_BITMAP);
    EXPECT_EQ(data, 0u);
}

TEST_F(ClipboardTransfer, DrawingErrorsReachTheCallerWithoutLeaks)
{
    TPNGObject image;
    BuildImage(image, {1, 1, 8, 3, {}, {0, 0}});  // blending needs the missing palette
    TClipboardFormat format = 0;
    THandle data = 0;
    HPALETTE palette = nullptr;
    EXPECT_THROW(image.WriteClipboardFormat(format, data, palette), EPngError);
    EXPECT_EQ(data, 0u);
}

}  // namespace
}  // namespace draxl::test
