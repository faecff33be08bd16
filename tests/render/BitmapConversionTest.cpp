// Images from bitmap handles and TBitmap, and images drawn into TBitmap.
#include <gtest/gtest.h>

#include <algorithm>

#include "RenderSupport.h"
#include "platform/graphics/Bitmap.h"
#include "support/ImageHelpers.h"

namespace draxl::test {
namespace {

class Conversion : public GdiLeakCheck {};

// A label for messages and a function that makes a fresh 5x3 bitmap for each pass.
struct Source {
    const char* what;
    HBITMAP (*make)();
};

// The sources differ in bit depth and in how the bitmap is made. The 24-bit pair sets
// MakeSection's last flag both ways.
HBITMAP Indexed1()
{
    return MakeSection(5, 3, 1, false);
}
HBITMAP Indexed4()
{
    return MakeSection(5, 3, 4, true);
}
HBITMAP Indexed8()
{
    return MakeSection(5, 3, 8, false);
}
HBITMAP Mono()
{
    // A plain one-plane 1-bit bitmap, not a section, so Paint leaves its colour table alone.
    return CreateBitmap(5, 3, 1, 1, nullptr);
}
HBITMAP Wide555()
{
    return CreateSection16(5, 3, false);
}
HBITMAP Wide565()
{
    return CreateSection16(5, 3, true);
}
HBITMAP Colour24Up()
{
    return MakeSection(5, 3, 24, false);
}
HBITMAP Colour24Down()
{
    return MakeSection(5, 3, 24, true);
}
HBITMAP Colour32()
{
    return MakeSection(5, 3, 32, true);
}
HBITMAP Device()
{
    // Its depth is whatever a compatible bitmap gets, so the test reads bitCount instead of
    // assuming one.
    return CreateCompatibleBitmap(nullptr, 5, 3);
}

// Distinct table colours and a pattern that uses every row and column.
void Paint(Selected& bitmap)
{
    const HBITMAP b = bitmap.Bitmap();
    // The middle byte, 255 - i, alone keeps all 256 entries distinct. 3i and 7i wrap past 255
    // through the cast.
    if (b->bitCount <= 8 && b->isDibSection) {
        for (uint32_t i = 0; i < (1u << b->bitCount); ++i)
            b->colors[i] = RGBQUAD{static_cast<uint8_t>(3 * i), static_cast<uint8_t>(255 - i),
                                   static_cast<uint8_t>(i * 7), 0};
    }
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 5; ++x) {
            // Indices are (x + 3y) mod 2^bits, so 4- and 8-bit sections see 15 different entries
            // from 0 to 14, while 1-bit ones alternate. Masking with 0x7FFF keeps 16-bit values
            // within 15 bits. Deeper bitmaps get red up to 200, green up to 120 and blue from 200
            // down to 160.
            if (b->bitCount <= 8)
                bitmap.SetValue(x, y, static_cast<uint32_t>(x + 3 * y) % (1u << b->bitCount));
            else if (b->bitCount == 16)
                bitmap.SetValue(x, y, static_cast<uint32_t>(x * 1234 + y * 4321) & 0x7FFF);
            else
                bitmap.SetValue(x, y, RGB(x * 50, y * 60, 200 - x * 10));
        }
    }
}

TEST_F(Conversion, BitmapsOfEveryDepthAndOrientationBecomeImages)
{
    const Source sources[] = {
        {"1 bit", Indexed1}, {"4 bits", Indexed4}, {"8 bits", Indexed8},  {"mono", Mono},
        {"555", Wide555},    {"565", Wide565},     {"24 up", Colour24Up}, {"24 down", Colour24Down},
        {"32", Colour32},    {"device", Device},
    };
    for (const Source& s : sources) {
        Selected bitmap(s.make());
        Paint(bitmap);
        const uint16_t bitCount = bitmap.Bitmap()->bitCount;
        // Indexed sources keep their depth as a palette image with a full table of 2^bits entries.
        // All other sources become 8-bit RGB with no palette.
        const bool indexed = bitCount <= 8;
        TPNGObject image;
        image.CopyFromBitmapHandle(bitmap.Bitmap(), false, 0);

        const TChunkIHDR& header = image.HeaderChunk();
        EXPECT_EQ(header.ColorType, indexed ? 3 : 2) << s.what;
        EXPECT_EQ(header.BitDepth, indexed ? bitCount : 8) << s.what;
        const std::vector<std::string> types =
            indexed ? std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}
                    : std::vector<std::string>{"IHDR", "IDAT", "IEND"};
        EXPECT_EQ(ChunkTypes(image), types) << s.what;
        if (indexed) {
            EXPECT_EQ(image.ChunkList().FindChunk<TChunkPLTE>()->EntryCount, 1 << bitCount);
        }
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 5; ++x)
                ASSERT_EQ(image.ReadPixel(x, y), bitmap.Colour(x, y))
                    << s.what << " " << x << "," << y;
    }
}

TEST_F(Conversion, TransparentColourBecomesATransparencyChunk)
{
    Selected indexed(Indexed8());
    // RGBQUAD is blue, green, red, so both entries 5 and 7 hold RGB(10, 20, 30).
    const RGBQUAD key{30, 20, 10, 0};
    indexed.Bitmap()->colors[5] = key;
    indexed.Bitmap()->colors[7] = key;
    TPNGObject image;
    image.CopyFromBitmapHandle(indexed.Bitmap(), true, RGB(10, 20, 30));
    EXPECT_EQ(ChunkTypes(image),
              (std::vector<std::string>{"IHDR", "PLTE", "tRNS", "IDAT", "IEND"}));
    const auto* transparency = image.ChunkList().FindChunk<TChunktRNS>();
    // The table stops at entry 5, the first match. Entries past the table count as opaque in PNG,
    // so the duplicate at 7 is opaque and only entry 5 gets alpha 0.
    ASSERT_EQ(transparency->BodySize(), 6);
    EXPECT_EQ(std::vector<uint8_t>(transparency->AlphaTable.begin(),
                                   transparency->AlphaTable.begin() + 6),
              (std::vector<uint8_t>{255, 255, 255, 255, 255, 0}));
    EXPECT_EQ(image.TransparencyKind(), TransparencyKind::Binary);
    EXPECT_EQ(image.KeyColor(), RGB(10, 20, 30));

    Selected colour(Colour24Up());
    // For an RGB image the key is three 16-bit big-endian samples, so RGB(1, 2, 3) becomes 0,1 0,2
    // 0,3.
    image.CopyFromBitmapHandle(colour.Bitmap(), true, RGB(1, 2, 3));
    const auto* key24 = image.ChunkList().FindChunk<TChunktRNS>();
    ASSERT_EQ(key24->BodySize(), 6);
    EXPECT_EQ(std::vector<uint8_t>(key24->AlphaTable.begin(), key24->AlphaTable.begin() + 6),
              (std::vector<uint8_t>{0, 1, 0, 2, 0, 3}));
}

TEST_F(Conversion, TransparentColourInNoPaletteEntryLeavesEveryEntryOpaque)
{
    Selected bitmap(Indexed8());
    Paint(bitmap);
    TPNGObject image;
    // RGB(1, 2, 3) would need 3i = 3 and 255 - i = 2 together, i.e. i = 1 and i = 253, so no
    // painted entry matches it.
    image.CopyFromBitmapHandle(bitmap.Bitmap(), true, RGB(1, 2, 3));
    const auto* transparency = image.ChunkList().FindChunk<TChunktRNS>();
    EXPECT_TRUE(std::all_of(transparency->AlphaTable.begin(), transparency->AlphaTable.end(),
                            [](uint8_t alpha) { return alpha == 255; }));
    Target target(5, 3, RGB(1, 2, 3));
    // Drawing over a target made with the key colour still shows every bitmap colour, because no
    // entry is transparent.
    image.Paint(target.Canvas(), TRect{0, 0, 5, 3});
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x)
            EXPECT_EQ(target.Colour(x, y), bitmap.Colour(x, y)) << x << "," << y;
}

TEST_F(Conversion, BitmapsBeyondTheLargestImageRaiseAndLeaveTheImageEmpty)
{
    // One past 65535 in either direction is refused. The 2x2 RGB image built beforehand shows that
    // a refusal clears what the image held.
    for (const auto& [width, height] : {std::pair{65536, 1}, std::pair{1, 65536}}) {
        Selected bitmap(CreateBitmap(width, height, 1, 1, nullptr));
        TPNGObject image;
        BuildImage(image, {2, 2, 8, 2});
        EXPECT_THROW(image.CopyFromBitmapHandle(bitmap.Bitmap(), false, 0), EPNGSizeExceeds);
        EXPECT_TRUE(image.IsEmpty());
    }
    Selected largest(CreateBitmap(65535, 2, 1, 1, nullptr));
    TPNGObject image;
    image.CopyFromBitmapHandle(largest.Bitmap(), false, 0);
    EXPECT_EQ(image.Width(), 65535);
}

TEST_F(Conversion, AHandleThatIsNoBitmapLeavesTheImageEmpty)
{
    TPNGObject image;
    BuildImage(image, {2, 2, 8, 2});
    image.CopyFromBitmapHandle(nullptr, false, 0);
    EXPECT_TRUE(image.IsEmpty());

    BuildImage(image, {2, 2, 8, 2});
    HPALETTE palette = CreateHalftonePalette(nullptr);
    // A real GDI object of the wrong kind. It is accepted without an exception and clears the
    // image, like the null handle above and the empty TBitmap below.
    image.CopyFromBitmapHandle(reinterpret_cast<HBITMAP>(static_cast<GdiObject*>(palette)), false,
                               0);
    EXPECT_TRUE(image.IsEmpty());
    DeleteObject(palette);

    TBitmap empty;
    BuildImage(image, {2, 2, 8, 2});
    image.CopyFrom(&empty);
    EXPECT_TRUE(image.IsEmpty());
}

TEST_F(Conversion, CopyFromATransparentBitmapUsesItsColour)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(2, 1);
    bitmap.SetTransparent(true);
    bitmap.SetTransparentColor(clWindow);  // a system colour, resolved to white
    TPNGObject image;
    image.CopyFrom(&bitmap);
    EXPECT_EQ(image.TransparencyKind(), TransparencyKind::Binary);
    EXPECT_EQ(image.KeyColor(), RGB(255, 255, 255));
}

TEST_F(Conversion, CopyToBitmapChoosesThePixelFormat)
{
    struct Case {
        const char* what;
        ImageRecipe recipe;
        TPixelFormat format;
        bool transparent;
    };
    // The recipe fields run width, height, bit depth, colour type, then palette and alpha table
    // where given. Only the 8-bit palette case with one fully transparent entry stays indexed and
    // transparent; alpha images and 16-bit samples go to 24 bits.
    const Case cases[] = {
        {"rgba", {2, 1, 8, 6}, TPixelFormat::pf24bit, false},
        {"keyed indexed",
         {2, 1, 8, 3, {RGB(9, 9, 9), RGB(1, 2, 3)}, {255, 0}},
         TPixelFormat::pf8bit,
         true},
        {"grey 8", {2, 1, 8, 0}, TPixelFormat::pf24bit, false},
        {"grey 16", {2, 1, 16, 0}, TPixelFormat::pf24bit, false},
        {"rgb 16", {2, 1, 16, 2}, TPixelFormat::pf24bit, false},
        {"grey 2", {2, 1, 2, 0}, TPixelFormat::pf4bit, false},
        {"indexed 4", {2, 1, 4, 3, {RGB(9, 9, 9)}}, TPixelFormat::pf4bit, false},
        {"indexed 1", {2, 1, 1, 3, {RGB(0, 0, 0)}}, TPixelFormat::pf1bit, false},
        {"partial indexed", {2, 1, 1, 3, {RGB(0, 0, 0)}, {0, 0}}, TPixelFormat::pf24bit, false},
    };
    for (const Case& c : cases) {
        TPNGObject image;
        BuildImage(image, c.recipe);
        TBitmap bitmap;
        image.CopyTo(bitmap);
        EXPECT_EQ(bitmap.PixelFormat(), c.format) << c.what;
        EXPECT_EQ(bitmap.Width(), 2) << c.what;
        EXPECT_EQ(bitmap.Height(), 1) << c.what;
        EXPECT_EQ(bitmap.IsTransparent(), c.transparent) << c.what;
        if (c.transparent) {
            EXPECT_EQ(bitmap.TransparentColor(), static_cast<TColor>(image.KeyColor())) << c.what;
        }
    }
}

COLORREF PixelOf(const TBitmap& bitmap, int32_t x, int32_t y)
{
    // Reads the raw stored value at (x, y) and maps it to a colour by the surface's own format.
    const gdi::Surface s = gdi::SurfaceOf(bitmap.Handle());
    return gdi::ValueToColour(s, gdi::ReadValue(s, s.Row(y), x));
}

TEST_F(Conversion, CopyToBitmapDrawsTheImage)
{
    // Alpha blends over the new bitmap's white.
    TPNGObject rgba;
    BuildImage(rgba, {2, 1, 8, 6});
    // The colour row holds three bytes a pixel in blue, green, red order, and alpha comes
    // separately. Pixel 0 is opaque RGB(10, 20, 30); pixel 1, at alpha 0, shows only the white
    // beneath it.
    SetRow(rgba, 0, {30, 20, 10, 30, 20, 10});
    SetAlpha(rgba, 0, {255, 0});
    TBitmap bitmap;
    rgba.CopyTo(bitmap);
    EXPECT_EQ(PixelOf(bitmap, 0, 0), RGB(10, 20, 30));
    EXPECT_EQ(PixelOf(bitmap, 1, 0), RGB(255, 255, 255));

    // And back: an RGB image survives the round trip.
    TPNGObject rgb;
    BuildImage(rgb, {3, 2, 8, 2});
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) rgb.WritePixel(x, y, RGB(x * 80, y * 90, 7));
    rgb.CopyTo(bitmap);
    TPNGObject back;
    back.CopyFrom(&bitmap);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(back.ReadPixel(x, y), rgb.ReadPixel(x, y));
}

TEST_F(Conversion, CopyToRefusesWhatItCannotConvert)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf8bit);
    bitmap.SetSize(4, 4);

    // A bit depth of 3 fits no conversion. It is set on a header appended directly, bypassing any
    // reading.
    TPNGObject odd;  // a header with a bit depth outside PNG
    auto* header = new TChunkIHDR(odd);
    odd.ChunkList().Append(header);
    header->Width = 2;
    header->Height = 2;
    header->BitDepth = 3;
    try {
        odd.CopyTo(bitmap);
        ADD_FAILURE() << "no error";
    } catch (const Exception& error) {
        // The refusal carries an empty message, and the bitmap keeps its 8-bit 4x4 form.
        EXPECT_STREQ(error.what(), "");
    }
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(bitmap.Width(), 4);

    TPNGObject empty;
    // An empty image, or a target that is not a bitmap, raises EConvertError.
    EXPECT_THROW(empty.CopyTo(bitmap), EConvertError);
    TPicture picture;
    EXPECT_THROW(odd.CopyTo(picture), EConvertError);
}

TEST_F(Conversion, CopyToAnotherImageCopiesIt)
{
    TPNGObject image;
    BuildImage(image, {2, 2, 8, 3, {RGB(1, 2, 3), RGB(4, 5, 6)}, {255, 0}});
    // Pixel (0, 1) uses index 1, which is RGB(4, 5, 6) and has alpha 0. So the copy must carry
    // both the palette and the transparency chunk for the two checks below to hold.
    SetRow(image, 1, {1, 0});
    TPNGObject copy;
    image.CopyTo(copy);
    EXPECT_EQ(ChunkTypes(copy), ChunkTypes(image));
    EXPECT_EQ(copy.ReadPixel(0, 1), RGB(4, 5, 6));
    EXPECT_EQ(copy.KeyColor(), RGB(4, 5, 6));
}

}  // namespace
}  // namespace draxl::test
