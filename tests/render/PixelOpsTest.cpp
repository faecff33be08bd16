// Reading and writing single pixels, and resizing.
#include <gtest/gtest.h>

#include "RenderSupport.h"

namespace draxl::test {
namespace {

class Pixels : public GdiLeakCheck {};

// 3 + 2 * 256 + 1 * 65536 puts red in the low byte, as a COLORREF keeps it; the plane stores it as
// bytes 1, 2, 3, blue first, as the rgb cases show.
constexpr COLORREF kColour = 3 + 2 * 256 + 1 * 65536;  // red 3, green 2, blue 1
// The write cases expect this system colour to become (240, 240, 240).
constexpr auto kButtonFace = static_cast<COLORREF>(clBtnFace);

TEST_F(Pixels, OutsideTheImageReadsZeroAndWritesNothing)
{
    TPNGObject empty;
    EXPECT_EQ(empty.ReadPixel(0, 0), 0u);
    EXPECT_NO_THROW(empty.WritePixel(0, 0, kColour));

    TPNGObject image;
    BuildImage(image, {2, 2, 8, 2});
    // Every plane byte is set to 0x55, so a write landing anywhere would change the count checked
    // below.
    std::fill_n(image.HeaderChunk().ColorPlane, image.HeaderChunk().ColorPlaneBytes(), 0x55);
    // Each pair lies just past one edge of the 2x2 image; the last pair takes the extremes of
    // int32_t.
    const int32_t places[][2] = {{-1, 0}, {2, 0}, {0, 2}, {0, -1}, {INT32_MIN, INT32_MAX}};
    for (const auto& p : places) {
        EXPECT_EQ(image.ReadPixel(p[0], p[1]), 0u);
        image.WritePixel(p[0], p[1], 0xFFFFFF);
    }
    const TChunkIHDR& header = image.HeaderChunk();
    EXPECT_EQ(std::count(header.ColorPlane, header.ColorPlane + header.ColorPlaneBytes(), 0x55),
              static_cast<long>(header.ColorPlaneBytes()));

    // A header whose planes are missing reads 0 and ignores writes.
    TPNGObject noPlanes;
    // PreparePlanes is never called, so the header gets a size but no colour plane.
    auto* bare = new TChunkIHDR(noPlanes);
    noPlanes.ChunkList().Append(bare);
    bare->Width = 4;
    bare->Height = 4;
    EXPECT_EQ(noPlanes.ReadPixel(1, 1), 0u);
    EXPECT_NO_THROW(noPlanes.WritePixel(1, 1, kColour));
}

TEST_F(Pixels, ReadsEveryStorageKind)
{
    // One storage kind per case: a one-row image, that row's plane bytes from its left, the x to
    // read and the colour expected.
    struct Case {
        const char* what;
        ImageRecipe recipe;
        std::vector<uint8_t> row;
        int32_t x;
        COLORREF expected;
    };
    // 65793 is 1 + 256 + 65536, so v * 65793 is grey v in all three channels, and 66051 equals
    // kColour. For 1-bit grey, pixel 9 is bit 0x40 of byte 1, so 0xBF clears it while its
    // neighbours are set. 2-bit samples sit in 4-bit fields: pixel 3 is the low nibble of byte 1.
    // A 4-bit 15 reads as 15 * 17 = 255.
    const Case cases[] = {
        {"rgb", {2, 1, 8, 2}, {0, 0, 0, 1, 2, 3}, 1, 66051},
        {"rgb 16", {1, 1, 16, 6}, {1, 2, 3}, 0, 66051},
        {"grey alpha", {2, 1, 8, 4}, {0, 90}, 1, 90 * 65793},
        {"grey 1 set", {10, 1, 1, 0}, {0, 0x40}, 9, 255 * 65793},
        {"grey 1 clear", {10, 1, 1, 0}, {0xFF, 0xBF}, 9, 0},
        {"grey 4 top", {2, 1, 4, 0}, {0x0F}, 1, 255 * 65793},
        {"grey 4 one", {2, 1, 4, 0}, {0x10}, 0, 17 * 65793},
        {"grey 2 as 4", {4, 1, 2, 0}, {0x00, 0x0F}, 3, 255 * 65793},
        {"grey 8", {1, 1, 8, 0}, {200}, 0, 200 * 65793},
        {"indexed 2", {4, 1, 2, 3, {0, 0, 0, RGB(7, 8, 9)}}, {0x00, 0x03}, 3, RGB(7, 8, 9)},
        {"indexed 8", {2, 1, 8, 3, {0, RGB(7, 8, 9)}}, {0, 1}, 1, RGB(7, 8, 9)},
    };
    for (const Case& c : cases) {
        TPNGObject image;
        BuildImage(image, c.recipe);
        SetRow(image, 0, c.row);
        EXPECT_EQ(image.ReadPixel(c.x, 0), c.expected) << c.what;
    }
}

TEST_F(Pixels, GammaMapsGreyFieldsButNotPaletteOrByteSamples)
{
    TPNGObject grey;
    BuildImage(grey, {1, 1, 8, 0});
    // Only entry 100 is remapped, so the grey byte 100 reads as 50 in each channel.
    grey.GammaMap[100] = 50;
    SetRow(grey, 0, {100});
    EXPECT_EQ(grey.ReadPixel(0, 0), 50u * 65793);

    // Palette entries were gamma-corrected when read; no second step.
    TPNGObject indexed;
    BuildImage(indexed, {1, 1, 8, 3, {RGB(100, 100, 100)}});
    // The map is set after the palette exists; the zeroed plane picks index 0, whose 100 must come
    // back unchanged.
    indexed.GammaMap[100] = 50;
    EXPECT_EQ(indexed.ReadPixel(0, 0), RGB(100, 100, 100));

    TPNGObject rgb;
    BuildImage(rgb, {1, 1, 8, 2});
    // RGB bytes are read straight through: remapping 3 leaves red 3, and the result still equals
    // kColour.
    rgb.GammaMap[3] = 99;
    SetRow(rgb, 0, {1, 2, 3});
    EXPECT_EQ(rgb.ReadPixel(0, 0), 66051u);
}

TEST_F(Pixels, IndexBeyondThePaletteOrNoPaletteRaises)
{
    TPNGObject image;
    // One entry only, so index 0 is valid and index 1 is past the end.
    BuildImage(image, {2, 1, 8, 3, {RGB(1, 1, 1)}});
    SetRow(image, 0, {0, 1});
    EXPECT_EQ(image.ReadPixel(0, 0), RGB(1, 1, 1));
    EXPECT_THROW(image.ReadPixel(1, 0), EPngError);

    TPNGObject noPalette;
    // An empty palette list makes BuildImage add no PLTE chunk, so even index 0 names nothing.
    BuildImage(noPalette, {1, 1, 8, 3});
    EXPECT_THROW(noPalette.ReadPixel(0, 0), EPngError);
}

TEST_F(Pixels, WritesEveryStorageKind)
{
    struct Case {
        const char* what;
        ImageRecipe recipe;
        int32_t x;
        COLORREF colour;
        std::vector<uint8_t> row;    // expected leading bytes
        std::vector<uint8_t> extra;  // expected leading low bytes, 16-bit only
    };
    // The high byte 0x01 in the first case does not make a system colour, and the 16-bit cases
    // repeat each byte as its low byte. Indexed writes take the nearest entry (190 to 200, 99 to
    // 90): index 1 at x = 9 in 1 bit is bit 0x40 of byte 1, and index 3 at x = 3 in 2 bits is the
    // low nibble of byte 1. Grey 240 in 4 bits is 14 (240 / 17 ≈ 14.1), so the byte becomes 0x0E.
    const Case cases[] = {
        {"rgb", {2, 1, 8, 2}, 1, kColour | 0x01000000, {0, 0, 0, 1, 2, 3}, {}},
        {"rgb 16", {1, 1, 16, 2}, 0, kColour, {1, 2, 3}, {1, 2, 3}},
        {"grey alpha", {1, 1, 8, 4}, 0, kColour, {3}, {}},
        {"grey alpha 16", {1, 1, 16, 4}, 0, kColour, {3}, {3}},
        {"grey 16", {1, 1, 16, 0}, 0, RGB(77, 77, 77), {77}, {77}},
        {"indexed 1", {16, 1, 1, 3, {0, RGB(200, 0, 0)}}, 9, RGB(190, 0, 0), {0, 0x40}, {}},
        {"indexed 2", {4, 1, 2, 3, {0, 0, 0, RGB(0, 90, 0)}}, 3, RGB(0, 99, 0), {0, 0x03}, {}},
        {"grey 4", {2, 1, 4, 0}, 1, RGB(240, 240, 240), {0x0E}, {}},
        // System colours stand for their colour (240, 240, 240) in every format.
        {"rgb system colour", {1, 1, 16, 2}, 0, kButtonFace, {240, 240, 240}, {240, 240, 240}},
        {"grey alpha system colour", {1, 1, 8, 4}, 0, kButtonFace, {240}, {}},
        {"indexed system colour", {1, 1, 8, 3, {0, RGB(240, 240, 240)}}, 0, kButtonFace, {1}, {}},
    };
    for (const Case& c : cases) {
        TPNGObject image;
        const TChunkIHDR& header = BuildImage(image, c.recipe);
        image.WritePixel(c.x, 0, c.colour);
        // Only as many leading bytes as the case lists are compared.
        const std::vector<uint8_t> row(image.ImageRow(0), image.ImageRow(0) + c.row.size());
        EXPECT_EQ(row, c.row) << c.what;
        if (!c.extra.empty()) {
            const std::vector<uint8_t> extra(image.ExtraRow(0), image.ExtraRow(0) + c.extra.size());
            EXPECT_EQ(extra, c.extra) << c.what;
        }
        // The plane starts zeroed, so any byte set elsewhere lowers the zero count and the sum
        // falls short; the extra plane is not counted here.
        EXPECT_EQ(std::count(header.ColorPlane, header.ColorPlane + header.ColorPlaneBytes(), 0) +
                      static_cast<long>(std::count_if(c.row.begin(), c.row.end(),
                                                      [](uint8_t b) { return b != 0; })),
                  static_cast<long>(header.ColorPlaneBytes()))
            << c.what << ": bytes beyond the pixel changed";
    }
}

TEST_F(Pixels, WritingNeverSpillsIntoNeighbouringFields)
{
    // A palette longer than the 1-bit field can name: the nearest entry the
    // field can hold is taken.
    std::vector<COLORREF> palette(256, RGB(0, 0, 0));
    // Entry 1, grey 100, is nearer to 250 than black entry 0; entry 200 matches exactly but cannot
    // fit a 1-bit field.
    palette[1] = RGB(100, 100, 100);
    palette[200] = RGB(250, 250, 250);
    TPNGObject image;
    BuildImage(image, {8, 1, 1, 3, palette});
    image.WritePixel(3, 0, RGB(250, 250, 250));
    // Index 1 at x = 3 of a 1-bit row is bit 0x80 >> 3 = 0x10; the other seven pixels stay 0.
    EXPECT_EQ(image.ImageRow(0)[0], 0x10);
}

TEST_F(Pixels, ChangeSizeRefusesBadSizesAndMissingHeaders)
{
    TPNGObject image;
    BuildImage(image, {2, 2, 8, 2});
    // Beyond 65535 an image could not be written or read back.
    for (const auto& size : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-1, 1},
                             std::pair{65536, 2}, std::pair{2, 70000}, std::pair{1 << 30, 1}}) {
        // Each size must raise EPNGInvalidNewSize with this exact message; any other exception
        // type escapes the catch and fails the test.
        try {
            image.ChangeSize(size.first, size.second);
            ADD_FAILURE() << "no error";
        } catch (const EPNGInvalidNewSize& error) {
            EXPECT_STREQ(error.what(), "The new size provided for image resizing is invalid.");
        }
    }
    // A refused size leaves the image as it was.
    EXPECT_EQ(image.Width(), 2);
    EXPECT_EQ(image.Height(), 2);
    // Two 3-byte pixels take 6 bytes, padded to the 4-byte multiple 8.
    EXPECT_EQ(image.HeaderChunk().RowStride, 8);

    TPNGObject empty;
    EXPECT_THROW(empty.ChangeSize(3, 3), EPNGHeaderNotPresent);
    EXPECT_THROW(empty.SetWidth(3), EPNGInvalidNewSize);  // its height is 0
}

TEST_F(Pixels, GrowingKeepsTheTopLeftAndAddsOpaqueBlack)
{
    TPNGObject image;
    // Colour type 6 keeps alpha in its own plane, reached through AlphaRow.
    BuildImage(image, {2, 2, 8, 6});
    const COLORREF colours[2][2] = {{RGB(1, 2, 3), RGB(4, 5, 6)}, {RGB(7, 8, 9), RGB(10, 11, 12)}};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            image.WritePixel(x, y, colours[y][x]);
            // Alphas 0, 1, 10 and 11 tell the old pixels apart from the new ones at 255.
            image.AlphaRow(y)[x] = static_cast<uint8_t>(10 * y + x);
        }
    }
    image.ChangeSize(3, 3);
    const TChunkIHDR& header = image.HeaderChunk();
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            // Old pixels keep their colour and alpha; the added row and column read black with
            // alpha 255.
            const bool old = x < 2 && y < 2;
            EXPECT_EQ(image.ReadPixel(x, y), old ? colours[y][x] : 0u) << x << "," << y;
            EXPECT_EQ(image.AlphaRow(y)[x], old ? 10 * y + x : 255) << x << "," << y;
        }
    }
    // The header describes its new planes, and the canvas draws into them.
    EXPECT_EQ(header.Width, 3);
    // Three 3-byte pixels take 9 bytes, padded to 12.
    EXPECT_EQ(header.RowStride, 12);
    EXPECT_EQ(header.DibHeader.bmiHeader.biWidth, 3);
    EXPECT_EQ(header.DibHeader.bmiHeader.biHeight, 3);
    EXPECT_EQ(header.PlaneBitmap->width, 3);
    // The bitmap must use the new plane as its bits and be the one selected into the DC that the
    // canvas draws with.
    EXPECT_EQ(header.PlaneBitmap->bits, header.ColorPlane);
    EXPECT_EQ(header.PlaneDC->bitmap, header.PlaneBitmap);
    EXPECT_EQ(image.PlaneCanvas().Handle(), header.PlaneDC);
}

TEST_F(Pixels, ShrinkingKeepsLowBytesAndThePalette)
{
    TPNGObject image;
    // 16-bit grey: ImageRow holds each sample's high byte and ExtraRow its low byte.
    BuildImage(image, {3, 2, 16, 0});
    for (int x = 0; x < 3; ++x) {
        image.ImageRow(1)[x] = static_cast<uint8_t>(x + 1);
        image.ExtraRow(1)[x] = static_cast<uint8_t>(x + 101);
    }
    HPALETTE palette = image.PaletteHandle();
    image.ChangeSize(2, 2);
    // Row 1 at x = 0 and 1 survives the cut to width 2, in high and low bytes alike.
    EXPECT_EQ(image.ImageRow(1)[1], 2);
    EXPECT_EQ(image.ExtraRow(1)[0], 101);
    EXPECT_EQ(image.ExtraRow(1)[1], 102);
    EXPECT_EQ(image.PaletteHandle(), palette);
    EXPECT_EQ(image.HeaderChunk().PlaneDC->palette, palette);
}

TEST_F(Pixels, PixelsCutOffByShrinkingDoNotReturnWhenGrowing)
{
    TPNGObject image;
    BuildImage(image, {8, 1, 1, 0});
    // 0xFF sets all eight 1-bit pixels of row 0.
    SetRow(image, 0, {0xFF});
    image.SetWidth(3);
    // Shrinking to width 3 cleared the five pixels past x = 2, so growing back gives 0xE0, not
    // 0xFF.
    image.SetWidth(8);
    EXPECT_EQ(image.ImageRow(0)[0], 0xE0);
    image.SetHeight(2);
    EXPECT_EQ(image.Height(), 2);
    // Pixel 2 lay inside width 3 and stays white; the added row 1 reads 0.
    EXPECT_EQ(image.ReadPixel(2, 0), 255u * 65793);
    EXPECT_EQ(image.ReadPixel(2, 1), 0u);
}

TEST_F(Pixels, AResizedImageCopiesAndDraws)
{
    TPNGObject image;
    BuildImage(image, {2, 2, 8, 2});
    // Both sizes change, so the copy and the drawing work on more and longer rows than BuildImage
    // made.
    image.ChangeSize(4, 3);
    image.WritePixel(3, 2, kColour);
    TPNGObject copy;
    copy.CopyFrom(&image);
    EXPECT_EQ(copy.ReadPixel(3, 2), kColour);
    // A white target, so the image's black pixels read 0 only where they were painted over it.
    Target target(4, 3, 0xFFFFFF);
    copy.Paint(target.Canvas(), TRect{0, 0, 4, 3});
    EXPECT_EQ(target.Colour(3, 2), kColour);
    EXPECT_EQ(target.Colour(0, 0), 0u);
}

}  // namespace
}  // namespace draxl::test
