// Row reconstruction, Adam7 passes and the sample stores: what lands in the
// planes for crafted rows, including the cases libpng never writes (filters
// against a pass's zero row, unknown filter types, set padding bits).
#include <gtest/gtest.h>

#include <iterator>

#include "png/codec/Reconstruct.h"
#include "png/codec/RowGeometry.h"
#include "support/ImageHelpers.h"

namespace draxl::test {
namespace {

struct FilterCase {
    const char* name;
    int32_t step;
    Bytes row;    // filter byte, then data
    Bytes prior;  // same layout
    Bytes expected;
};

TEST(ReconstructLineTest, UndoesEachFilterInPlace)
{
    const std::vector<FilterCase> cases = {
        {"None", 1, {0, 5, 6}, {0, 9, 9}, {0, 5, 6}},
        {"unknown type 7 is kept as read", 1, {7, 5, 6}, {0, 9, 9}, {7, 5, 6}},
        {"Sub, 1-bit grey adds the previous byte", 1, {1, 1, 2, 3}, {0, 9, 9, 9}, {1, 1, 3, 6}},
        {"Sub, RGB leaves the first pixel",
         3,
         {1, 10, 20, 30, 1, 1, 1},
         {},
         {1, 10, 20, 30, 11, 21, 31}},
        {"Sub, 16-bit RGBA steps 8 bytes",
         8,
         {1, 1, 2, 3, 4, 5, 6, 7, 8, 1, 1, 1, 1, 1, 1, 1, 255},
         {},
         {1, 1, 2, 3, 4, 5, 6, 7, 8, 2, 3, 4, 5, 6, 7, 8, 7}},
        {"Up wraps modulo 256", 1, {2, 200, 1}, {0, 100, 2}, {2, 44, 3}},
        {"Average sums without overflow", 1, {3, 100, 255}, {0, 200, 255}, {3, 200, 226}},
        {"Paeth: left 10, above 20, above-left 10 gives 20",
         1,
         {4, 0, 1},
         {0, 10, 20},
         {4, 10, 21}},
        {"Paeth, RGBA first pixel predicts above",
         4,
         {4, 1, 2, 3, 4, 0, 0, 0, 0},
         {0, 10, 10, 10, 10, 0, 0, 0, 0},
         {4, 11, 12, 13, 14, 0, 0, 0, 0}},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes row = c.row;
        Bytes prior = c.prior.empty() ? Bytes(row.size(), 0) : c.prior;
        ReconstructLine(row.data(), prior.data(), static_cast<int32_t>(row.size() - 1), c.step);
        EXPECT_EQ(row, c.expected);
    }
}

// Sub runs over whole blocks of pixels where it can; every row length, with
// and without a tail past the last block, must give the plain running sum.
TEST(ReconstructLineTest, SubMatchesAPlainRunningSumForEveryLength)
{
    for (int32_t step : {1, 2, 3, 4, 6, 8})
        for (int32_t pixels = 1; pixels <= 13; ++pixels) {
            SCOPED_TRACE(::testing::Message() << step << " bytes x " << pixels);
            const int32_t lineBytes = step * pixels;
            Bytes row(size_t(lineBytes) + 1), prior(row.size(), 0);
            row[0] = 1;
            for (int32_t i = 1; i <= lineBytes; ++i) row[i] = static_cast<uint8_t>(i * 37 + 11);
            Bytes expected = row;
            for (int32_t i = 1 + step; i <= lineBytes; ++i)
                expected[i] = static_cast<uint8_t>(expected[i] + expected[i - step]);
            ReconstructLine(row.data(), prior.data(), lineBytes, step);
            EXPECT_EQ(row, expected);
        }
}

// The batch form takes runs of rows of the same filter several at a time; it
// must match row by row for every filter step, mixed filters, every run
// length up to past eight, runs of sixteen and more, rows of a few pixels only,
// rows just below, at and above the width of the widest runs, and rows wide
// enough for runs of rows to overlap along the row.
TEST(ReconstructLineTest, BatchOfRowsMatchesRowByRow)
{
    uint32_t state = 7;
    auto next = [&] {
        return static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
    };
    const int filters[] = {4, 4, 4, 1, 1, 3, 3, 2, 2, 3, 1, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0,
                           3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 1, 4, 4, 4, 4, 4, 4, 4,
                           1, 3, 3, 3, 3, 3, 2, 4, 4, 4, 4, 4, 4, 0, 3, 3, 3, 3, 3, 3, 3,
                           2, 3, 3, 3, 3, 3, 3, 0, 3, 4, 4, 3, 4, 3, 3, 4, 4, 4, 1,
                           4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 2,
                           4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
                           4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};
    const int32_t count = std::size(filters);
    for (int32_t step : {1, 2, 3, 4, 6, 8})
        for (int32_t pixels : {1, 2, 3, 4, 5, 13, 39, 40, 41, 43, 100}) {
            SCOPED_TRACE(::testing::Message() << step << " bytes x " << pixels);
            const int32_t lineBytes = step * pixels, rowBytes = lineBytes + 1;
            Bytes prior(rowBytes), rows(size_t(rowBytes) * count);
            for (auto& byte : prior) byte = next();
            for (auto& byte : rows) byte = next();
            for (int i = 0; i < count; ++i)
                rows[size_t(i) * rowBytes] = static_cast<uint8_t>(filters[i]);

            Bytes expected = rows;
            const uint8_t* above = prior.data();
            for (int i = 0; i < count; ++i) {
                ReconstructLine(&expected[size_t(i) * rowBytes], above, lineBytes, step);
                above = &expected[size_t(i) * rowBytes];
            }
            ReconstructLines(rows.data(), count, prior.data(), lineBytes, step);
            EXPECT_EQ(rows, expected);
        }
}

// Filters of a first row see a prior row of zeros.
TEST(ReconstructLineTest, FirstRowOfAnImageUsesAZeroPriorRow)
{
    // 3x1 RGB, the same pixels under every filter type.
    const Bytes pixels = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    const std::vector<Bytes> filtered = {
        {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}, {1, 10, 20, 30, 30, 30, 30, 30, 30, 30},
        {2, 10, 20, 30, 40, 50, 60, 70, 80, 90}, {3, 10, 20, 30, 35, 40, 45, 50, 55, 60},
        {4, 10, 20, 30, 30, 30, 30, 30, 30, 30},
    };
    for (const Bytes& row : filtered) {
        SCOPED_TRACE(int(row[0]));
        TPNGObject image;
        ReadBytes(image, MakePng(3, 1, 8, 2, row));
        const uint8_t* plane = image.ImageRow(0);
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(plane[3 * x + c], pixels[3 * x + 2 - c]);
    }
}

// Scanlines of an interlaced image, pass by pass; row(pass, index) gives the
// data bytes of each pass row.
template <class MakeRow>
Bytes Adam7Scanlines(int32_t width, int32_t height, int bitsPerPixel, MakeRow row)
{
    Bytes scanlines;
    for (int p = 0; p < 7; ++p) {
        const Adam7Pass& pass = kAdam7Passes[p];
        const int32_t passWidth = PassWidth(pass, width);
        if (passWidth == 0) continue;
        const size_t bytes = (size_t(passWidth) * bitsPerPixel + 7) / 8;
        int index = 0;
        for (int32_t y = pass.startRow; y < height; y += pass.rowStep) {
            const Bytes data = row(p, index++, bytes);
            scanlines.insert(scanlines.end(), data.begin(), data.end());
        }
    }
    return scanlines;
}

// Every pass row filtered with Up over data bytes of 1: if the first row of a
// pass saw anything but zeros (the last, wider row of the previous pass),
// its count would be off.
TEST(ReaderAdam7Test, FirstRowOfEveryPassUsesAZeroPriorRow)
{
    const int32_t size = 9;
    const Bytes scanlines = Adam7Scanlines(size, size, 8, [](int, int, size_t bytes) {
        Bytes row(bytes + 1, 1);
        row[0] = 2;
        return row;
    });
    TPNGObject image;
    ReadBytes(image, MakePng(size, size, 8, 0, scanlines, 1));
    for (const Adam7Pass& pass : kAdam7Passes)
        for (int32_t y = pass.startRow, index = 1; y < size; y += pass.rowStep, ++index)
            for (int32_t x = pass.startColumn; x < size; x += pass.columnStep)
                ASSERT_EQ(image.ImageRow(y)[x], index) << x << "," << y;
}

// A 1x1 image has pixels in pass 1 only; the stream holds one row and nothing
// else, not even filter bytes of the empty passes.
TEST(ReaderAdam7Test, PassesWithoutColumnsReadNoBytes)
{
    struct Case {
        int32_t width, height;
        Bytes scanlines;
    };
    const std::vector<Case> cases = {
        {1, 1, {0, 77}},
        // 4 wide: pass 2 has no columns, passes 3, 5 and 7 no rows; passes 1,
        // 4 and 6 hold columns 0, 2, and 1 and 3.
        {4, 1, {0, 10, 0, 20, 0, 30, 40}},
    };
    for (const Case& c : cases) {
        TPNGObject image;
        ASSERT_NO_THROW(ReadBytes(image, MakePng(c.width, c.height, 8, 0, c.scanlines, 1)));
        EXPECT_EQ(image.ImageRow(0)[0], c.scanlines[1]);
    }
    TPNGObject image;
    ReadBytes(image, MakePng(4, 1, 8, 0, cases[1].scanlines, 1));
    EXPECT_EQ(Bytes(image.ImageRow(0), image.ImageRow(0) + 4), (Bytes{10, 30, 20, 40}));
}

// Set padding bits of every pass row must not reach columns past the width.
TEST(ReaderAdam7Test, PackedPassRowsStoreNothingBeyondTheWidth)
{
    const int32_t width = 10, height = 8;
    const Bytes ones = Adam7Scanlines(width, height, 1, [](int, int, size_t bytes) {
        Bytes row(bytes + 1, 0xFF);
        row[0] = 0;
        return row;
    });
    TPNGObject image;
    ReadBytes(image, MakePng(width, height, 1, 0, ones, 1));
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = image.ImageRow(y);
        EXPECT_EQ(Bytes(row, row + 4), (Bytes{0xFF, 0xC0, 0, 0})) << y;
    }
}

// Four 2-bit samples 0, 1, 2, 3 in one byte (0x1B), row and pass form.
TEST(ReaderSampleTest, TwoBitSamplesBecomeFourBitCells)
{
    for (uint8_t interlace : {0, 1}) {
        // Interlaced 4x1: passes 1, 4 and 6 hold columns 0, 2, and 1 and 3.
        const Bytes rows = interlace == 0 ? Bytes{0, 0x1B} : Bytes{0, 0x00, 0, 0x80, 0, 0x70};
        SCOPED_TRACE(int(interlace));
        TPNGObject palette;
        ReadBytes(palette, PngBuilder()
                               .Signature()
                               .Ihdr(4, 1, 2, 3, interlace)
                               .Chunk("PLTE", Bytes(12, 50))
                               .Idat(rows)
                               .Iend()
                               .Data());
        EXPECT_EQ(Bytes(palette.ImageRow(0), palette.ImageRow(0) + 2), (Bytes{0x01, 0x23}));

        TPNGObject image;
        ReadBytes(image, MakePng(4, 1, 2, 0, rows, interlace));
        EXPECT_EQ(Bytes(image.ImageRow(0), image.ImageRow(0) + 2), (Bytes{0x05, 0xAF}));
        // The 16-entry grey palette shows the cells as the four exact levels.
        const RGBQUAD* colours = image.HeaderChunk().DibHeader.bmiColors;
        EXPECT_EQ(image.HeaderChunk().DibHeader.bmiHeader.biClrUsed, 16u);
        for (int s = 0; s < 4; ++s) EXPECT_EQ(colours[5 * s].rgbRed, 85 * s);
    }
}

TEST(ReaderSampleTest, SixteenBitSamplesSplitIntoColourExtraAndAlpha)
{
    TPNGObject rgb;
    ReadBytes(rgb, MakePng(1, 1, 16, 2, {0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}));
    EXPECT_EQ(Bytes(rgb.ImageRow(0), rgb.ImageRow(0) + 3), (Bytes{0x9A, 0x56, 0x12}));
    EXPECT_EQ(Bytes(rgb.ExtraRow(0), rgb.ExtraRow(0) + 3), (Bytes{0xBC, 0x78, 0x34}));

    TPNGObject greyAlpha;
    ReadBytes(greyAlpha, MakePng(1, 1, 16, 4, {0, 0x11, 0x22, 0x80, 0xFF}));
    EXPECT_EQ(greyAlpha.ImageRow(0)[0], 0x11);
    EXPECT_EQ(greyAlpha.ExtraRow(0)[0], 0x22);
    EXPECT_EQ(greyAlpha.AlphaRow(0)[0], 0x80);
}

// Whole RGBA rows are split several pixels at a time; every width must land
// each pixel's blue, green, red and alpha in place and nothing past the row.
TEST(ReaderSampleTest, RgbaRowsOfEveryWidthSplitIntoColourAndAlpha)
{
    for (int32_t width = 1; width <= 40; ++width) {
        SCOPED_TRACE(width);
        Bytes row{0};
        for (int32_t i = 0; i < 4 * width; ++i) row.push_back(static_cast<uint8_t>(i * 7 + 1));
        TPNGObject image;
        ReadBytes(image, MakePng(width, 1, 8, 6, row));
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* rgba = &row[size_t(1 + 4 * x)];
            EXPECT_EQ(Bytes(image.ImageRow(0) + 3 * x, image.ImageRow(0) + 3 * x + 3),
                      (Bytes{rgba[2], rgba[1], rgba[0]}));
            EXPECT_EQ(image.AlphaRow(0)[x], rgba[3]);
        }
        const int32_t stride = image.HeaderChunk().RowStride;
        for (int32_t pad = 3 * width; pad < stride; ++pad) EXPECT_EQ(image.ImageRow(0)[pad], 0);
    }
}

// gAMA 100000 maps 1 to 21 and 128 to 186.
TEST(ReaderSampleTest, GammaMapReachesColourSamplesAndGreyPaletteOnly)
{
    const Bytes gamma = BigEndian32(100000);
    auto withGamma = [&](uint8_t depth, uint8_t colorType, const Bytes& rows) {
        PngBuilder builder;
        builder.Signature().Ihdr(1, 1, depth, colorType).Chunk("gAMA", gamma);
        if (colorType == 3) builder.Chunk("PLTE", {1, 1, 1});
        return builder.Idat(rows).Iend().Data();
    };
    TPNGObject rgba;
    ReadBytes(rgba, withGamma(8, 6, {0, 128, 1, 0, 1}));
    EXPECT_EQ(Bytes(rgba.ImageRow(0), rgba.ImageRow(0) + 3), (Bytes{0, 21, 186}));
    EXPECT_EQ(rgba.AlphaRow(0)[0], 1);

    // 16-bit: high and low bytes alike, the alpha untouched.
    TPNGObject wide;
    ReadBytes(wide, withGamma(16, 6, {0, 128, 1, 1, 128, 0, 0, 1, 128}));
    EXPECT_EQ(Bytes(wide.ImageRow(0), wide.ImageRow(0) + 3), (Bytes{0, 21, 186}));
    EXPECT_EQ(Bytes(wide.ExtraRow(0), wide.ExtraRow(0) + 3), (Bytes{0, 186, 21}));
    EXPECT_EQ(wide.AlphaRow(0)[0], 1);

    TPNGObject grey;
    ReadBytes(grey, withGamma(8, 0, {0, 1}));
    EXPECT_EQ(grey.ImageRow(0)[0], 1);
    EXPECT_EQ(grey.HeaderChunk().DibHeader.bmiColors[1].rgbGreen, 21);
    EXPECT_EQ(grey.HeaderChunk().DibHeader.bmiColors[128].rgbGreen, 186);

    TPNGObject palette;
    ReadBytes(palette, withGamma(8, 3, {0, 0}));
    EXPECT_EQ(palette.ImageRow(0)[0], 0);

    TPNGObject oneBit;
    ReadBytes(oneBit, withGamma(1, 0, {0, 0x80}));
    EXPECT_EQ(oneBit.HeaderChunk().DibHeader.bmiHeader.biClrUsed, 2u);
    EXPECT_EQ(oneBit.HeaderChunk().DibHeader.bmiColors[1].rgbBlue, 255);
}

}  // namespace
}  // namespace draxl::test
