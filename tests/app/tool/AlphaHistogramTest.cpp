// The alpha counts and the per-pixel alpha, against a plain loop over the
// samples each file was made from.
#include <gtest/gtest.h>

#include <optional>

#include "app/tool/AlphaHistogram.h"
#include "app/tool/ImageFiles.h"
#include "app/tool/PixelSamples.h"
#include "app/tool/ThresholdTool.h"
#include "png/png.h"
#include "support/PngBuilder.h"

namespace draxl::test {
namespace {

struct ImageKind {
    const char* name;
    uint8_t colorType;
    uint8_t bitDepth;
    int paletteSize;  // indexed only
    int tableSize;    // tRNS entries of an indexed image; 0 for none
};

void PrintTo(const ImageKind& kind, std::ostream* out)
{
    *out << kind.name;
}

// A made image and the alpha of each pixel, as the threshold compares it.
struct Made {
    Bytes file;
    std::vector<uint8_t> alphas;  // row by row; empty where the image has no alpha
};

constexpr int32_t kWidth = 37;  // not a multiple of 8, so rows end mid-word
constexpr int32_t kHeight = 5;

uint8_t Noise(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return uint8_t(state >> 24);
}

Bytes TableOf(int entries, uint32_t& state, int step)
{
    Bytes table;
    for (int i = 0; i < entries * step; ++i) table.push_back(Noise(state));
    return table;
}

// Samples packed as PNG rows; the alpha of each pixel follows the kind.
Made Make(const ImageKind& kind)
{
    uint32_t state = 12345;
    Made made;
    Bytes palette, transparency;
    if (kind.colorType == 3) {
        palette = TableOf(kind.paletteSize, state, 3);
        transparency = TableOf(kind.tableSize, state, 1);
    }
    const bool perPixelAlpha = kind.colorType == 4 || kind.colorType == 6;
    const int channels = kind.colorType == 6   ? 4
                         : kind.colorType == 2 ? 3
                         : kind.colorType == 4 ? 2
                                               : 1;
    Bytes scanlines;
    for (int32_t y = 0; y < kHeight; ++y) {
        scanlines.push_back(0);
        uint32_t bits = 0;
        int used = 0;
        for (int32_t x = 0; x < kWidth; ++x) {
            if (kind.colorType == 3 || (kind.bitDepth < 8)) {
                const int index =
                    Noise(state) % (kind.colorType == 3 ? kind.paletteSize : 1 << kind.bitDepth);
                bits = (bits << kind.bitDepth) | uint32_t(index);
                used += kind.bitDepth;
                if (used == 8) scanlines.push_back(uint8_t(bits)), bits = 0, used = 0;
                if (kind.colorType == 3 && kind.tableSize > 0)
                    made.alphas.push_back(index < kind.tableSize ? transparency[index] : 255);
                continue;
            }
            for (int c = 0; c < channels * kind.bitDepth / 8; ++c)
                scanlines.push_back(Noise(state));
            if (perPixelAlpha)
                made.alphas.push_back(scanlines[scanlines.size() - kind.bitDepth / 8]);
        }
        if (used > 0) scanlines.push_back(uint8_t(bits << (8 - used)));
    }
    PngBuilder builder;
    builder.Signature().Ihdr(kWidth, kHeight, kind.bitDepth, kind.colorType);
    if (!palette.empty()) builder.Chunk("PLTE", palette);
    if (!transparency.empty()) builder.Chunk("tRNS", transparency);
    if (kind.colorType == 2 && kind.tableSize > 0) builder.Chunk("tRNS", {0, 1, 0, 2, 0, 3});
    made.file = builder.Idat(scanlines).Iend().Data();
    return made;
}

void Open(TPNGObject& image, const Bytes& file)
{
    TMemoryStream stream(file);
    OpenSourceImage(image, stream, uint64_t{1} << 30);
}

class AlphaCountsOf : public ::testing::TestWithParam<ImageKind> {};

TEST_P(AlphaCountsOf, MatchAPlainCountOfEachPixelsAlpha)
{
    const Made made = Make(GetParam());
    TPNGObject image;
    Open(image, made.file);

    const std::optional<AlphaCounts> counts = AlphaHistogram(image);
    if (made.alphas.empty()) {
        EXPECT_FALSE(counts.has_value());
        EXPECT_EQ(AlphaAt(image, kWidth - 1, kHeight - 1), 255);
        return;
    }
    AlphaCounts expected{};
    for (uint8_t alpha : made.alphas) ++expected[alpha];
    ASSERT_TRUE(counts.has_value());
    EXPECT_EQ(*counts, expected);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            ASSERT_EQ(AlphaAt(image, x, y), made.alphas[size_t(y * kWidth + x)])
                << "at " << x << ", " << y;
}

INSTANTIATE_TEST_SUITE_P(
    EveryColourType, AlphaCountsOf,
    ::testing::Values(ImageKind{"rgba8", 6, 8, 0, 0}, ImageKind{"rgba16", 6, 16, 0, 0},
                      ImageKind{"greyAlpha8", 4, 8, 0, 0}, ImageKind{"greyAlpha16", 4, 16, 0, 0},
                      // tRNS shorter than the palette: the entries past it are opaque
                      ImageKind{"indexed8", 3, 8, 200, 120}, ImageKind{"indexed4", 3, 4, 16, 9},
                      ImageKind{"indexed2", 3, 2, 4, 3}, ImageKind{"indexed1", 3, 1, 2, 1},
                      ImageKind{"indexedOpaque", 3, 8, 50, 0}, ImageKind{"rgb8", 2, 8, 0, 0},
                      ImageKind{"rgbKeyColour", 2, 8, 0, 1}, ImageKind{"grey8", 0, 8, 0, 0},
                      ImageKind{"grey2", 0, 2, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AlphaCounts, NothingForAnEmptyImage)
{
    EXPECT_FALSE(AlphaHistogram(TPNGObject()).has_value());
}

// The working copy after a keyboard step has no alpha left: its pixels read
// as opaque, while the image as opened keeps its counts.
TEST(AlphaCounts, AWorkingCopyWithoutAlphaReadsOpaque)
{
    const Made made = Make({"rgba8", 6, 8, 0, 0});
    TPNGObject source, working;
    Open(source, made.file);
    ApplyThresholdOpaque(source, working, 128);
    EXPECT_FALSE(AlphaHistogram(working).has_value());
    EXPECT_EQ(AlphaAt(working, 0, 0), 255);
    EXPECT_TRUE(AlphaHistogram(source).has_value());
}

}  // namespace
}  // namespace draxl::test

namespace draxl::test {
namespace {

// The readout shows 16-bit samples whole: high bytes from the colour plane,
// low bytes from the extra and alpha-low planes; 8-bit ones as they are.
TEST(SamplesAt, ShowsTheFilesOwnSamples)
{
    struct Case {
        const char* name;
        Bytes png;
        PixelSamples expected;
    };
    const std::vector<Case> cases = {
        {"RGBA 16",
         MakePng(1, 1, 16, 6, {0, 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0}),
         {0x1234, 0x5678, 0x9abc, 0xdef0, 65535}},
        {"grey + alpha 16",
         MakePng(1, 1, 16, 4, {0, 0xab, 0xcd, 0x01, 0x02}),
         {0xabcd, 0xabcd, 0xabcd, 0x0102, 65535}},
        {"RGB 16", MakePng(1, 1, 16, 2, {0, 0, 1, 0, 2, 0xff, 0xfe}), {1, 2, 0xfffe, 65535, 65535}},
        {"RGBA 8", MakePng(1, 1, 8, 6, {0, 10, 20, 30, 40}), {10, 20, 30, 40, 255}},
    };
    for (const Case& c : cases) {
        TPNGObject image;
        TMemoryStream stream(c.png);
        OpenSourceImage(image, stream, WindowPlaneLimit());
        const PixelSamples samples = SamplesAt(image, 0, 0);
        EXPECT_EQ(samples.red, c.expected.red) << c.name;
        EXPECT_EQ(samples.green, c.expected.green) << c.name;
        EXPECT_EQ(samples.blue, c.expected.blue) << c.name;
        EXPECT_EQ(samples.alpha, c.expected.alpha) << c.name;
        EXPECT_EQ(samples.maximum, c.expected.maximum) << c.name;
    }
}

}  // namespace
}  // namespace draxl::test
