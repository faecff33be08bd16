// Drawing an image into a 32-bit section: plain, keyed and blended paths.
#include <gtest/gtest.h>

#include "RenderSupport.h"
#include "platform/gdi/GdiBlit.h"
#include "support/ImageHelpers.h"

namespace draxl::test {
namespace {

// Draws TPNGObject images into GDI sections held by Target or Selected and reads the pixels back,
// covering three routes: a plain copy when the image has no transparency, a keyed copy that lets
// the destination show where the key colour is, and a blend for partial transparency that mixes
// each channel with the background. Images are built with BuildImage from a recipe of width,
// height, bit depth, colour type, palette and tRNS bytes, and their planes are then filled
// directly, colour rows holding blue, green, red. Several tests compare two drawing routes pixel
// by pixel instead of checking fixed values: the in-place 32-bit blend against a 24-bit target, a
// clipped partial drawing against a whole one, and the zoomed blend against the generic transfers.
// The stretch mode left on the DC confirms the route taken: HALFTONE after blending, COLORONCOLOR
// after a plain draw.
class Drawing : public GdiLeakCheck {};

// Background used to tell pixels left untouched from pixels drawn.
constexpr COLORREF kBackground = RGB(40, 80, 120);

TEST_F(Drawing, ImagesWithoutPixelsDrawNothing)
{
    Target target(2, 2, kBackground);
    TPNGObject empty;
    EXPECT_NO_THROW(empty.Paint(target.Canvas(), TRect{0, 0, 2, 2}));

    TPNGObject noPlanes;  // a header whose planes were never prepared
    // Only an IHDR chunk is appended, so there is a header but no pixel planes; Paint and
    // PaintBlended must both return without drawing, and pixel (1,1) keeps the background.
    noPlanes.ChunkList().Append(new TChunkIHDR(noPlanes));
    EXPECT_NO_THROW(noPlanes.Paint(target.Canvas(), TRect{0, 0, 2, 2}));
    EXPECT_NO_THROW(noPlanes.PaintBlended(target.Dc(), TRect{0, 0, 2, 2}));
    EXPECT_EQ(target.Colour(1, 1), kBackground);
}

TEST_F(Drawing, BlendsEachChannelByTheFormula)
{
    struct Case {
        uint8_t alpha, source, background, expected;
    };
    // The expectations match source * alpha + background * (255 - alpha), divided by 255 and
    // rounded to nearest: alpha 128 with 200 over 100 gives (25600 + 12700) / 255 ≈ 150.2, so 150,
    // and alpha 128 with 0 over 255 gives exactly 127.
    const Case cases[] = {
        {255, 17, 200, 17}, {255, 0, 255, 0},   {0, 17, 200, 200},    {0, 255, 0, 0},
        {128, 255, 0, 128}, {128, 0, 255, 127}, {128, 200, 100, 150}, {1, 255, 0, 1},
    };
    const auto count = static_cast<int32_t>(std::size(cases));
    TPNGObject image;
    // Colour type 6 gives an image plane of three bytes per pixel and a separate alpha plane,
    // filled below one column per case.
    BuildImage(image, {count, 1, 8, 6});
    Target target(count, 1, 0);
    for (int32_t x = 0; x < count; ++x) {
        const Case& c = cases[x];
        // All three channels of column x get the same source value, so one expected byte per case
        // covers the whole pixel.
        std::fill_n(image.ImageRow(0) + 3 * x, 3, c.source);
        image.AlphaRow(0)[x] = c.alpha;
        target.SetValue(x, 0, RGB(c.background, c.background, c.background));
    }
    image.Paint(target.Canvas(), TRect{0, 0, count, 1});
    for (int32_t x = 0; x < count; ++x) {
        const COLORREF expected = RGB(cases[x].expected, cases[x].expected, cases[x].expected);
        EXPECT_EQ(target.Colour(x, 0), expected) << "case " << x;
    }
    // The blended route leaves the target DC in HALFTONE stretch mode.
    EXPECT_EQ(GetStretchBltMode(target.Dc()), HALFTONE);
}

TEST_F(Drawing, ColourChannelsBlendIndependently)
{
    TPNGObject image;
    BuildImage(image, {1, 1, 8, 6});
    SetRow(image, 0, {30, 20, 10});  // blue, green, red
    SetAlpha(image, 0, {128});
    Target target(1, 1, RGB(200, 100, 0));
    image.Paint(target.Canvas(), TRect{0, 0, 1, 1});
    // Each channel blends on its own: red is (10 * 128 + 200 * 127) / 255 ≈ 104.6, rounded to 105;
    // green is (20 * 128 + 100 * 127) / 255 ≈ 59.8, so 60; blue is 30 * 128 / 255 ≈ 15.1, so 15.
    EXPECT_EQ(target.Colour(0, 0), RGB(105, 60, 15));
}

TEST_F(Drawing, GreyWithAlphaUsesTheSampleWithoutGamma)
{
    TPNGObject image;
    BuildImage(image, {1, 1, 8, 4});
    // GammaMap is inverted, so any use of it would turn 90 into 165; getting 90 back shows that
    // grey samples with alpha bypass the map.
    for (int i = 0; i < 256; ++i) image.GammaMap[i] = static_cast<uint8_t>(255 - i);
    SetRow(image, 0, {90});
    SetAlpha(image, 0, {255});
    Target target(1, 1, kBackground);
    image.Paint(target.Canvas(), TRect{0, 0, 1, 1});
    EXPECT_EQ(target.Colour(0, 0), RGB(90, 90, 90));
}

// Index 1 is not in the palette; the padding bits of each row's byte name it,
// so looking past the width would fail.
TEST_F(Drawing, PartialIndexedImageBlendsExactlyItsWidth)
{
    TPNGObject image;
    BuildImage(image, {3, 2, 1, 3, {RGB(255, 255, 255)}, {0, 128}});
    ASSERT_EQ(image.TransparencyKind(), TransparencyKind::Partial);
    // With one bit per pixel and a width of 3, only the top three bits of each byte are pixels;
    // this value leaves those three bits clear and sets the five padding bits.
    SetRow(image, 0, {0x1F});
    SetRow(image, 1, {0x1F});
    // Entry 0 gets alpha 128, so the white pixel (2,1) over black blends to 255 * 128 / 255 = 128,
    // while column 3 lies outside the rectangle and stays black.
    image.ChunkList().FindChunk<TChunktRNS>()->AlphaTable[0] = 128;
    Target target(4, 2, RGB(0, 0, 0));
    EXPECT_NO_THROW(image.Paint(target.Canvas(), TRect{0, 0, 3, 2}));
    EXPECT_EQ(target.Colour(2, 1), RGB(128, 128, 128));
    EXPECT_EQ(target.Colour(3, 1), RGB(0, 0, 0));
}

TEST_F(Drawing, UncoveredPaletteIndexFailsBlendingButNotThePlainPath)
{
    TPNGObject image;
    BuildImage(image, {2, 1, 8, 3, {RGB(10, 10, 10)}, {0, 0}});
    SetRow(image, 0, {0, 1});
    // The DIB header's colour table gets an entry 1 that the palette lacks; RGBQUAD holds blue 3,
    // green 2, red 1, which the plain route draws as RGB(1, 2, 3), while the blend route looks the
    // index up in the palette and throws.
    image.HeaderChunk().DibHeader.bmiColors[1] = RGBQUAD{3, 2, 1, 0};
    Target target(2, 1, kBackground);
    try {
        image.Paint(target.Canvas(), TRect{0, 0, 2, 1});
        ADD_FAILURE() << "no error";
    } catch (const EPngError& error) {
        EXPECT_STREQ(error.what(), "There is no such palette entry.");
    }
    // Dropping the transparency sends Paint down the plain route, which sets COLORONCOLOR rather
    // than HALFTONE.
    image.DropTransparency();
    image.Paint(target.Canvas(), TRect{0, 0, 2, 1});
    EXPECT_EQ(target.Colour(1, 0), RGB(1, 2, 3));
    EXPECT_EQ(GetStretchBltMode(target.Dc()), COLORONCOLOR);
}

TEST_F(Drawing, IndexedImageWithoutPaletteChunkFailsInAnOrderlyWay)
{
    TPNGObject image;
    // Colour type 3 with a tRNS chunk but no palette entries: Paint must throw EPngError before
    // writing to the target.
    BuildImage(image, {2, 1, 8, 3, {}, {0, 0}});
    Target target(2, 1, kBackground);
    EXPECT_THROW(image.Paint(target.Canvas(), TRect{0, 0, 2, 1}), EPngError);
    EXPECT_EQ(target.Colour(0, 0), kBackground);
}

TEST_F(Drawing, KeyedImagesShowTheDestinationExactlyWhereTheKeyIs)
{
    const COLORREF key = RGB(10, 20, 30);
    struct Case {
        const char* what;
        ImageRecipe recipe;
        std::vector<uint8_t> row;
    };
    // The RGB key comes from tRNS as three 16-bit samples, red 10, green 20 and blue 30, which is
    // the key checked below; the row stores pixel 1 as blue 30, green 20, red 10.
    const Case cases[] = {
        // RGB: the key colour at x = 1.
        {"rgb", {3, 1, 8, 2, {}, {0, 10, 0, 20, 0, 30}}, {1, 2, 3, 30, 20, 10, 9, 9, 9}},
        // Indexed: entry 2 has the key colour too and is transparent as well.
        {"indexed", {3, 1, 8, 3, {RGB(3, 2, 1), key, key}, {255, 0}}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        TPNGObject image;
        BuildImage(image, c.recipe);
        ASSERT_EQ(image.TransparencyKind(), TransparencyKind::Binary) << c.what;
        ASSERT_EQ(image.KeyColor(), key) << c.what;
        SetRow(image, 0, c.row);
        Target target(3, 1, kBackground);
        image.Paint(target.Canvas(), TRect{0, 0, 3, 1});
        EXPECT_EQ(target.Colour(0, 0), RGB(3, 2, 1)) << c.what;
        EXPECT_EQ(target.Colour(1, 0), kBackground) << c.what;
        // Only the indexed case has a second key-coloured entry, so column 2 shows the background
        // there but grey 9 in the RGB case.
        const COLORREF third = c.recipe.colorType == 2 ? RGB(9, 9, 9) : kBackground;
        EXPECT_EQ(target.Colour(2, 0), third) << c.what;
    }
}

TEST_F(Drawing, GreyImageWithTransparencyIsKeyedByItsGreyLevel)
{
    TPNGObject image;
    // A grey tRNS holds one 16-bit sample, 77, so pixel 0 at level 77 is keyed out while pixel 1
    // at level 78 is drawn.
    BuildImage(image, {2, 1, 8, 0, {}, {0, 77}});
    SetRow(image, 0, {77, 78});
    Target target(2, 1, kBackground);
    image.Paint(target.Canvas(), TRect{0, 0, 2, 1});
    EXPECT_EQ(target.Colour(0, 0), kBackground);
    EXPECT_EQ(target.Colour(1, 0), RGB(78, 78, 78));
}

TEST_F(Drawing, AfterDroppingAlphaThePlainPathDrawsTheColours)
{
    TPNGObject image;
    BuildImage(image, {1, 1, 8, 6});
    SetRow(image, 0, {30, 20, 10});
    // Alpha 0 would hide the pixel if it were blended; after DropTransparency the plain route
    // draws the colour and stretches it over the 2 by 2 rectangle at (1,1).
    SetAlpha(image, 0, {0});
    image.DropTransparency();
    ASSERT_EQ(image.TransparencyKind(), TransparencyKind::None);
    Target target(3, 3, kBackground);
    image.Paint(target.Canvas(), TRect{1, 1, 3, 3});
    EXPECT_EQ(target.Colour(1, 1), RGB(10, 20, 30));
    EXPECT_EQ(target.Colour(2, 2), RGB(10, 20, 30));
    EXPECT_EQ(target.Colour(0, 0), kBackground);
}

// A fully transparent image over a fine checkerboard: the background is
// averaged down to the image size, so the checkerboard turns grey.
TEST_F(Drawing, BlendsAtImageSizeWhenTheRectangleIsLarger)
{
    TPNGObject image;
    BuildImage(image, {2, 2, 8, 6});
    Target target(4, 4, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) target.SetValue(x, y, (x + y) % 2 ? 0xFFFFFF : 0);
    image.Paint(target.Canvas(), TRect{0, 0, 4, 4});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(target.Colour(x, y), RGB(128, 128, 128));
}

TEST_F(Drawing, KeyedImageStretchesOverTheRectangle)
{
    TPNGObject image;
    BuildImage(image, {2, 1, 8, 2, {}, {0, 0, 0, 0, 0, 255}});
    SetRow(image, 0, {255, 0, 0, 0, 0, 0});  // blue (the key), black
    Target target(8, 2, kBackground);
    image.Paint(target.Canvas(), TRect{0, 0, 8, 2});
    // Each image pixel covers a 4 by 2 block: (0,0) and (1,1) lie in the key's block and show the
    // background, (7,1) lies in the black one.
    EXPECT_EQ(target.Colour(0, 0), kBackground);
    EXPECT_EQ(target.Colour(1, 1), kBackground);
    EXPECT_EQ(target.Colour(7, 1), RGB(0, 0, 0));
}

TEST_F(Drawing, KeyedImageEnlargedKeepsKeyAndColoursApart)
{
    // The key colour, masked to black, must not bleed into its neighbours,
    // nor its neighbours into the background it leaves showing.
    const COLORREF green = RGB(0, 255, 0);
    for (int32_t width : {8, 5, 3}) {
        TPNGObject image;
        BuildImage(image, {2, 1, 8, 2, {}, {0, 0, 0, 0, 0, 255}});
        SetRow(image, 0, {255, 0, 0, 0, 0, 255});  // blue (the key), red
        Target target(width, 1, green);
        image.Paint(target.Canvas(), TRect{0, 0, width, 1});
        // Each target pixel takes the image column under its centre: at width 5, pixel 2 has its
        // centre at 2.5, which maps to 2.5 * 2 / 5 = 1.0, the red column; this is why the test is
        // 2 * x + 1 < width.
        for (int32_t x = 0; x < width; ++x)
            EXPECT_EQ(target.Colour(x, 0), 2 * x + 1 < width ? green : RGB(255, 0, 0))
                << width << " " << x;
    }
}

TEST_F(Drawing, DegenerateAndHugeRectanglesLeaveTheBackground)
{
    // Covers a zero-width rectangle, one inverted on both axes, one whose width INT32_MAX -
    // INT32_MIN does not fit in int32_t, and one whose width is INT32_MIN; none may throw or touch
    // pixel (1,1).
    for (const TRect& rect : {TRect{2, 2, 2, 4}, TRect{2, 2, 0, 0},
                              TRect{INT32_MIN, 0, INT32_MAX, 1}, TRect{0, 0, INT32_MIN, 1}}) {
        // Colour type 2 gets a tRNS key and so takes the keyed route; type 6 takes the blended
        // one.
        for (uint8_t colorType : {2, 6}) {
            TPNGObject image;
            const std::vector<uint8_t> key = {0, 1, 0, 1, 0, 1};
            BuildImage(image,
                       {1, 1, 8, colorType, {}, colorType == 2 ? key : std::vector<uint8_t>{}});
            Target target(4, 4, kBackground);
            EXPECT_NO_THROW(image.Paint(target.Canvas(), rect));
            EXPECT_EQ(target.Colour(1, 1), kBackground);
        }
    }
}

// Rectangles far larger than the target draw the part inside it.
TEST_F(Drawing, HugeRectanglesDrawTheirVisiblePart)
{
    TPNGObject keyed;
    BuildImage(keyed, {2, 2, 8, 2, {}, {0, 0, 0, 0, 0, 255}});
    SetRow(keyed, 0, {0, 0, 200, 255, 0, 0});  // red, then the key (blue)
    TPNGObject blended;
    BuildImage(blended, {2, 2, 8, 6});
    SetRow(blended, 0, {0, 0, 200, 0, 0, 0});
    SetAlpha(blended, 0, {255, 0});
    for (TPNGObject* image : {&keyed, &blended}) {
        // The sizes sit at 16384, one past it and far beyond it; the 4 by 4 target sees only the
        // top-left corner of image pixel (0,0), which is red in both images.
        for (const int32_t size : {16384, 16385, 1 << 20}) {
            Target target(4, 4, kBackground);
            image->Paint(target.Canvas(), TRect{0, 0, size, size});
            EXPECT_EQ(target.Colour(3, 3), RGB(200, 0, 0)) << size;
            Target farSide(4, 4, kBackground);  // the key's corner, far right
            // The rectangle's right edge meets the target's, so target (0,0) falls in image pixel
            // (1,0), which is the key in one image and alpha 0 in the other.
            image->Paint(farSide.Canvas(), TRect{4 - size, 0, 4, size});
            EXPECT_EQ(farSide.Colour(0, 0), kBackground) << size;
        }
    }
}

// Reducing blends each target pixel with the image pixel it shows.
TEST_F(Drawing, ReducedImagesBlendTheNearestImagePixel)
{
    TPNGObject image;
    BuildImage(image, {4, 1, 8, 6});
    SetRow(image, 0, {0, 0, 0, 0, 0, 200, 0, 0, 0, 200, 0, 0});  // -, red, -, blue
    SetAlpha(image, 0, {0, 255, 0, 255});
    Target target(2, 1, kBackground);
    // Halving maps target pixel 0 to image pixel 1 and target pixel 1 to image pixel 3, both
    // opaque, so the transparent pixels between them bring in no background.
    image.Paint(target.Canvas(), TRect{0, 0, 2, 1});
    EXPECT_EQ(target.Colour(0, 0), RGB(200, 0, 0));
    EXPECT_EQ(target.Colour(1, 0), RGB(0, 0, 200));
}

// Image colours against every alpha value: column x of the image has alpha x,
// row k the colour kColours[k] (stored blue, green, red).
constexpr COLORREF kColours[] = {RGB(0, 0, 0),      RGB(255, 255, 255), RGB(1, 128, 254),
                                 RGB(200, 100, 50), RGB(255, 0, 127),   RGB(17, 34, 51)};
constexpr auto kColourCount = static_cast<int32_t>(std::size(kColours));

void FillAlphaRamp(TPNGObject& image)
{
    // Colour type 4 rows have one grey byte per pixel, which takes the blue component of the
    // colour; the other types take blue, green and red.
    const bool grey = image.HeaderChunk().ColorType == 4;
    for (int32_t y = 0; y < image.Height(); ++y) {
        const COLORREF colour = kColours[y % kColourCount];
        for (int32_t x = 0; x < image.Width(); ++x) {
            uint8_t* pixel = image.ImageRow(y) + (grey ? x : 3 * x);
            pixel[0] = GetBValue(colour);
            if (!grey) pixel[1] = GetGValue(colour), pixel[2] = GetRValue(colour);
            // Alpha equals the column, so a 256-wide image covers every alpha value from 0 to 255
            // once per row.
            image.AlphaRow(y)[x] = static_cast<uint8_t>(x);
        }
    }
}

// Backgrounds of every level in every channel, different from pixel to pixel.
COLORREF Ramp(int32_t x, int32_t y)
{
    // The casts wrap each expression modulo 256, so the levels cycle across the target.
    return RGB(static_cast<uint8_t>(x * 7 + y * 13), static_cast<uint8_t>(x * 3 + y * 101),
               static_cast<uint8_t>(255 - x - y * 31));
}

// A 32-bit target is blended in place when no axis is enlarged; a 24-bit one
// goes through the grid, which is the blend table's own path. Both must give
// the same pixels, and the 32-bit pixels keep their fourth byte.
TEST_F(Drawing, BlendingInPlaceMatchesTheGridPath)
{
    struct Format {
        const char* name;
        ImageRecipe recipe;
    };
    const Format formats[] = {
        {"RGBA", {256, kColourCount, 8, 6}},
        {"grey with alpha", {256, kColourCount, 8, 4}},
        {"16-bit RGBA", {256, kColourCount, 16, 6}},
    };
    struct Shape {
        const char* name;
        TRect rect;
    };
    const Shape shapes[] = {
        {"same size", {0, 0, 256, kColourCount}},
        {"same size, shifted out of the target", {-7, -2, 249, kColourCount - 2}},
        {"reduced", {3, 0, 3 + 173, 4}},
        {"reduced to fit", {10, 1, 10 + 100, 1 + 3}},
        {"mirrored", {256, 0, 0, kColourCount}},
        {"mirrored and reduced", {200, 4, 9, 0}},
        {"enlarged", {-100, -5, 412, 3 * kColourCount}},
    };
    // 260 columns exceed the image width of 256, so some background remains beside the same-size
    // drawing and must match as well.
    constexpr int32_t kWidth = 260;
    constexpr int32_t kHeight = 3 * kColourCount;
    for (const Format& format : formats) {
        TPNGObject image;
        BuildImage(image, format.recipe);
        FillAlphaRamp(image);
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(::testing::Message() << format.name << ", " << shape.name);
            Target fast(kWidth, kHeight, 0);
            Selected grid(MakeSection(kWidth, kHeight, 24));
            for (int32_t y = 0; y < kHeight; ++y) {
                for (int32_t x = 0; x < kWidth; ++x) {
                    fast.SetValue(x, y, Ramp(x, y));
                    // 0xAB marks the fourth byte of each 32-bit pixel, so blending in place must
                    // write only the three colour bytes.
                    fast.Bitmap()->Row(y)[4 * x + 3] = 0xAB;
                    grid.SetValue(x, y, Ramp(x, y));
                }
            }
            image.Paint(fast.Canvas(), shape.rect);
            TCanvas gridCanvas;
            gridCanvas.SetHandle(grid.Dc());
            image.Paint(gridCanvas, shape.rect);
            // The blend leaves HALFTONE on the 32-bit DC for every shape, including the enlarged
            // one.
            EXPECT_EQ(GetStretchBltMode(fast.Dc()), HALFTONE);
            for (int32_t y = 0; y < kHeight; ++y) {
                for (int32_t x = 0; x < kWidth; ++x) {
                    // ASSERT ends the test at the first differing pixel instead of reporting every
                    // one that follows.
                    ASSERT_EQ(fast.Colour(x, y), grid.Colour(x, y)) << "pixel " << x << "," << y;
                    ASSERT_EQ(fast.Bitmap()->Row(y)[4 * x + 3], 0xAB) << "pixel " << x << "," << y;
                }
            }
        }
    }
}

// Noise in the planes, a third of it the key colour for keyed images and
// every palette index within the palette.
void FillWithNoise(TPNGObject& image, COLORREF key)
{
    const TChunkIHDR& header = image.HeaderChunk();
    // A fixed seed gives the same noise on every run.
    uint32_t seed = 11;
    auto next = [&seed] {
        // A linear congruential step; the top 8 bits of the state are returned, because the low
        // bits of such a generator repeat quickly.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 24;
    };
    for (int32_t y = 0; y < header.Height; ++y) {
        for (int32_t x = 0; x < header.Width; ++x) {
            if (header.ColorType == 3) {
                const int bits = header.BitCount();
                // Only indices 0 and 1 are used, and both lie within the two-entry palettes of the
                // indexed recipes.
                const auto index = static_cast<uint8_t>(next() % 2);
                // Pixels pack from the high bits down: with 4 bits per pixel, x = 1 shifts by 8 -
                // 4 - 4 = 0 into the low nibble of byte 0. The bits are ORed in, so they must
                // start clear.
                image.ImageRow(y)[x * bits / 8] |= index << (8 - bits - x * bits % 8);
            } else if (header.ColorType == 2 && next() % 3 == 0) {
                uint8_t* pixel = image.ImageRow(y) + 3 * x;
                pixel[0] = GetBValue(key), pixel[1] = GetGValue(key), pixel[2] = GetRValue(key);
            } else {
                // Grey with alpha has one byte per pixel, RGB and RGBA three.
                for (int c = 0; c < (header.ColorType == 4 ? 1 : 3); ++c)
                    image.ImageRow(y)[(header.ColorType == 4 ? 1 : 3) * x + c] =
                        static_cast<uint8_t>(next());
            }
            // Only images with an alpha plane get random alpha; a null alpha row means the colour
            // type has none.
            if (image.AlphaRow(y) != nullptr) image.AlphaRow(y)[x] = static_cast<uint8_t>(next());
        }
    }
}

// A background that differs from pixel to pixel, placed by the rectangle.
COLORREF Pattern(int32_t x, int32_t y)
{
    // Blue is fixed at 90; the XOR in green breaks up the straight diagonals the sums would give.
    return RGB(static_cast<uint8_t>(x * 37 + y * 11), static_cast<uint8_t>(x * 5 ^ y * 29), 90);
}

// The window draws only the exposed part of a big image, into a rectangle
// reaching out of its target on any side: each pixel of the part drawn must
// be the pixel a drawing of the whole rectangle gives there. A blended image
// enlarged averages its background over the area each image pixel covers,
// which the target's edge cuts; there the background is plain.
TEST_F(Drawing, DrawingThePartInsideTheTargetMatchesAFullDrawing)
{
    const COLORREF key = RGB(10, 20, 30);
    const std::vector<COLORREF> palette = {key, RGB(200, 0, 0)};
    struct Format {
        const char* name;
        ImageRecipe recipe;
    };
    const Format formats[] = {
        {"keyed RGB", {19, 5, 8, 2, {}, {0, 10, 0, 20, 0, 30}}},
        {"keyed 1-bit indexed", {19, 5, 1, 3, palette, {0}}},
        {"keyed 4-bit indexed", {19, 5, 4, 3, palette, {0}}},
        {"blended RGBA", {19, 5, 8, 6}},
        {"blended grey with alpha", {19, 5, 8, 4}},
        {"blended indexed", {19, 5, 8, 3, palette, {0, 128}}},
    };
    struct Shape {
        const char* name;
        int32_t width, height;
    };
    const Shape shapes[] = {
        {"same size", 19, 5},    {"enlarged", 57, 16},  {"reduced", 6, 2},
        {"wider, lower", 40, 3}, {"mirrored", -40, 12},
    };
    const std::pair<int32_t, int32_t> offsets[] = {{0, 0}, {3, 2}, {11, 7}, {-2, -1}, {30, 10}};
    for (const Format& format : formats) {
        TPNGObject image;
        BuildImage(image, format.recipe);
        FillWithNoise(image, key);
        // Images with partial transparency take the blended route; the other formats here are
        // keyed.
        const bool blended = image.TransparencyKind() == TransparencyKind::Partial;
        for (const Shape& shape : shapes) {
            if (shape.width < 0 && !blended) continue;  // keyed drawing does not mirror
            SCOPED_TRACE(::testing::Message() << format.name << ", " << shape.name);
            const int32_t width = std::abs(shape.width);
            // A blended image enlarged on either axis averages the background over cells that the
            // window's edge cuts, so those cases use a flat background, whose average clipping
            // cannot change; 40 by 3 counts as enlarged because 40 is wider than 19.
            const bool plain = blended && (width > 19 || shape.height > 5);
            auto background = [plain](int32_t x, int32_t y) {
                return plain ? kBackground : Pattern(x, y);
            };
            // A negative shape width gives a mirrored rectangle with left and right swapped.
            auto rectAt = [&shape, width](int32_t left, int32_t top) {
                return shape.width < 0 ? TRect{left + width, top, left, top + shape.height}
                                       : TRect{left, top, left + width, top + shape.height};
            };
            Target whole(width, shape.height, 0);
            for (int32_t y = 0; y < shape.height; ++y)
                for (int32_t x = 0; x < width; ++x) whole.SetValue(x, y, background(x, y));
            // The whole target is exactly the rectangle's size, so it holds the reference drawing
            // of every pixel.
            image.Paint(whole.Canvas(), rectAt(0, 0));
            for (const auto& [left, top] : offsets) {
                Target part(6, 5, 0);
                for (int32_t y = 0; y < 5; ++y)
                    for (int32_t x = 0; x < 6; ++x)
                        part.SetValue(x, y, background(x + left, y + top));
                // Placing the rectangle at (-left, -top) makes this 6 by 5 target a window at
                // (left, top) of the whole drawing; offset (30, 10), for example, lies wholly
                // outside the same-size shape, so there every pixel must keep its background.
                image.Paint(part.Canvas(), rectAt(-left, -top));
                for (int32_t y = 0; y < 5; ++y) {
                    for (int32_t x = 0; x < 6; ++x) {
                        const int32_t wx = x + left, wy = y + top;
                        // Pixels outside the rectangle must keep the background they were filled
                        // with.
                        const bool inside = wx >= 0 && wx < width && wy >= 0 && wy < shape.height;
                        ASSERT_EQ(part.Colour(x, y),
                                  inside ? whole.Colour(wx, wy) : background(wx, wy))
                            << "pixel " << wx << "," << wy;
                    }
                }
            }
        }
    }
}

// Zooming in resamples the background down to the image and the result up
// again through routines made for 32-bit pixels and whole factors; the
// pixels, fourth bytes included, must be those of the generic routine at
// every zoom, offset and clip, into targets whose rows run either way.
TEST_F(Drawing, ZoomedBlendingMatchesTheGenericTransfers)
{
    const std::vector<COLORREF> palette = {RGB(10, 20, 30), RGB(200, 0, 0)};
    // RGBA, grey with alpha, and indexed with a partial tRNS entry, all 23 by 17 and all asserted
    // below to take the blended route.
    const ImageRecipe recipes[] = {
        {23, 17, 8, 6}, {23, 17, 8, 4}, {23, 17, 8, 3, palette, {0, 128}}};
    struct Zoom {
        int32_t width, height;  // of the rectangle
    };
    // Some zooms are whole factors of 23 by 17 (46 by 34 is 2, 69 by 51 is 3, 184 by 136 is 8, 736
    // by 544 is 32) and some are not (35 by 26 and 54 by 40).
    const Zoom zooms[] = {{35, 26}, {46, 34}, {69, 51}, {54, 40}, {184, 136}, {736, 544}};
    // Negative offsets move the rectangle's top-left corner out of the 61 by 43 target, so the
    // drawing is clipped.
    const std::pair<int32_t, int32_t> offsets[] = {{0, 0}, {5, 3}, {-13, -7}, {-150, -101}};
    struct TargetFormat {
        uint16_t bitCount;
        bool topDown;
    };
    // Both row orders for 32-bit sections, and a bottom-up 24-bit one.
    const TargetFormat formats[] = {{32, true}, {32, false}, {24, false}};
    for (const ImageRecipe& recipe : recipes) {
        TPNGObject image;
        BuildImage(image, recipe);
        FillWithNoise(image, 0);
        ASSERT_EQ(image.TransparencyKind(), TransparencyKind::Partial);
        for (const TargetFormat& format : formats) {
            for (const Zoom& zoom : zooms) {
                for (const auto& [left, top] : offsets) {
                    for (const bool mirrored : {false, true}) {
                        SCOPED_TRACE(::testing::Message()
                                     << "colour type " << int(recipe.colorType) << ", "
                                     << format.bitCount
                                     << (format.topDown ? " top-down" : " bottom-up") << ", "
                                     << zoom.width << "x" << zoom.height << " at " << left << ","
                                     << top << (mirrored ? ", mirrored" : ""));
                        const TRect rect =
                            mirrored ? TRect{left + zoom.width, top, left, top + zoom.height}
                                     : TRect{left, top, left + zoom.width, top + zoom.height};
                        auto draw = [&](Selected& target) {
                            for (int32_t y = 0; y < 43; ++y)
                                for (int32_t x = 0; x < 61; ++x) {
                                    target.SetValue(x, y, Pattern(x, y));
                                    if (format.bitCount == 32)
                                        target.Bitmap()->Row(y)[4 * x + 3] = uint8_t(x * 3 + y);
                                }
                            TCanvas canvas;
                            canvas.SetHandle(target.Dc());
                            image.Paint(canvas, rect);
                        };
                        Selected fast(MakeSection(61, 43, format.bitCount, format.topDown));
                        Selected generic(MakeSection(61, 43, format.bitCount, format.topDown));
                        draw(fast);
                        {
                            // The block limits the reference object's lifetime to the generic
                            // drawing; fast was drawn before the object existed.
                            gdi::GenericTransfersOnly reference;
                            draw(generic);
                        }
                        // Comparing stride bytes per row for all 43 rows covers every byte of both
                        // sections, fourth bytes included.
                        const size_t bytes = size_t(fast.Bitmap()->stride) * 43;
                        const auto mismatch =
                            std::mismatch(fast.Bitmap()->bits, fast.Bitmap()->bits + bytes,
                                          generic.Bitmap()->bits);
                        ASSERT_EQ(mismatch.first, fast.Bitmap()->bits + bytes)
                            << "first at byte " << mismatch.first - fast.Bitmap()->bits;
                    }
                }
            }
        }
    }
}

TEST_F(Drawing, DecodedFilesDrawBlendedAndKeyed)
{
    TPNGObject rgba;
    ReadBytes(rgba, MakePng(2, 1, 8, 6, {0, 255, 0, 0, 255, 0, 0, 255, 0}));
    Target target(2, 1, kBackground);
    rgba.Paint(target.Canvas(), TRect{0, 0, 2, 1});
    EXPECT_EQ(target.Colour(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(target.Colour(1, 0), kBackground);

    TPNGObject indexed;
    PngBuilder file;
    file.Signature()
        .Ihdr(2, 1, 8, 3)
        .Chunk("PLTE", {255, 0, 0, 0, 255, 0})
        .Chunk("tRNS", {255, 0})
        .Idat({0, 0, 1})
        .Iend();
    ReadBytes(indexed, file.Data());
    Target keyed(2, 1, kBackground);
    indexed.Paint(keyed.Canvas(), TRect{0, 0, 2, 1});
    EXPECT_EQ(keyed.Colour(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(keyed.Colour(1, 0), kBackground);
}

}  // namespace
}  // namespace draxl::test
