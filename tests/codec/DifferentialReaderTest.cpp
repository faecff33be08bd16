// Files written by libpng in every colour type, bit depth and interlace
// method, at awkward sizes and with every filter type, decode to the samples
// libpng reads back, also with the zlib stream cut into odd IDAT chunks.
#include <gtest/gtest.h>

#include "LibpngOracle.h"
#include "ReaderOracle.h"
#include "support/ImageHelpers.h"

namespace draxl::test {
namespace {

struct Format {
    int colorType;
    int bitDepth;
};

const Format kFormats[] = {
    {0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
    {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16},
};

const std::pair<uint32_t, uint32_t> kSizes[] = {
    {1, 1}, {1, 9}, {9, 1}, {3, 5}, {13, 11}, {33, 17},
};

std::string Describe(const Format& format, int interlace)
{
    return "colour type " + std::to_string(format.colorType) + ", depth " +
           std::to_string(format.bitDepth) + (interlace != 0 ? ", interlaced" : "");
}

void PrintTo(const Format& format, std::ostream* out)
{
    *out << Describe(format, 0);
}

class DifferentialReaderTest : public ::testing::TestWithParam<std::tuple<Format, int>> {};

TEST_P(DifferentialReaderTest, EverySizeAndFilterDecodesLikeLibpng)
{
    const auto [format, interlace] = GetParam();
    uint32_t seed = 1;
    for (const auto& [width, height] : kSizes)
        for (int filter = 0; filter <= 4; ++filter) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + ", filter " +
                         std::to_string(filter));
            const Bytes file = EncodeReference(
                {width, height, format.bitDepth, format.colorType, interlace}, filter, ++seed);
            ASSERT_FALSE(file.empty());
            TPNGObject image;
            ASSERT_NO_THROW(ReadBytes(image, file));
            ASSERT_TRUE(PlanesHold(image, DecodeWithLibpng(file)));
        }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, DifferentialReaderTest,
                         ::testing::Combine(::testing::ValuesIn(kFormats), ::testing::Values(0, 1)),
                         [](const auto& info) {
                             const Format& f = std::get<0>(info.param);
                             return "Type" + std::to_string(f.colorType) + "Depth" +
                                    std::to_string(f.bitDepth) +
                                    (std::get<1>(info.param) ? "Adam7" : "");
                         });

// Splits inside the zlib header, inside rows and between them, and empty
// chunks first and in the middle decode the same.
TEST(DifferentialSplitTest, OddIdatSplitsDecodeLikeOneChunk)
{
    const std::vector<std::vector<size_t>> splits = {
        {0, 1, 1},
        {1, 0, 0, 7, 3},
        {5, 13, 0, 29, 1, 64},
        std::vector<size_t>(300, 1),
    };
    for (const Format& format : kFormats)
        for (int interlace : {0, 1}) {
            SCOPED_TRACE(Describe(format, interlace));
            const Bytes file =
                EncodeReference({21, 14, format.bitDepth, format.colorType, interlace}, 4, 99);
            const LibpngImage reference = DecodeWithLibpng(file);
            for (const auto& sizes : splits) {
                const Bytes split = ResplitIdat(file, sizes);
                ASSERT_EQ(IdatStream(split), IdatStream(file));
                TPNGObject image;
                ASSERT_NO_THROW(ReadBytes(image, split));
                ASSERT_TRUE(PlanesHold(image, reference));
            }
        }
}

// Images of many batches of rows, which the reader inflates ahead of the
// rows it reconstructs: the rows above each batch come from the one before
// it. Smooth samples with noise give libpng's filter choice a mix of types
// from row to row; every row Paeth gives long runs for the side-by-side forms.
TEST(DifferentialSplitTest, LargeImagesDecodeLikeLibpng)
{
    // Four batches or more: 1.3 MB of rows, in the last pass of an interlaced image.
    const std::pair<Format, int> cases[] = {
        {{0, 8}, 0}, {{2, 8}, 0}, {{6, 8}, 0}, {{6, 16}, 0}, {{6, 8}, 1}};
    for (const auto& [format, interlace] : cases) {
        SCOPED_TRACE(Describe(format, interlace));
        const int channels = ChannelsOf(format.colorType);
        const auto height = static_cast<uint32_t>((1 + interlace) * 1300000 /
                                                  (301 * channels * format.bitDepth / 8));
        const LibpngFormat geometry{301, height, format.bitDepth, format.colorType, interlace};
        std::vector<uint16_t> samples(size_t{geometry.width} * geometry.height * channels);
        uint32_t seed = 3;
        const int top = (1 << format.bitDepth) - 1;
        for (size_t i = 0; i < samples.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            const size_t pixel = i / channels;
            const auto smooth = static_cast<int>((pixel % geometry.width) * 7 + pixel / 4000);
            samples[i] = static_cast<uint16_t>((smooth + (seed >> 29)) & top);
        }
        for (const Bytes& file :
             {EncodeWithLibpng(geometry, samples), EncodeReference(geometry, 4, 17)}) {
            TPNGObject image;
            ASSERT_NO_THROW(ReadBytes(image, file));
            ASSERT_TRUE(PlanesHold(image, DecodeWithLibpng(file)));
        }
    }
}

// The low bytes of an interlaced 16-bit image land at their own pixels.
TEST(DifferentialSplitTest, InterlacedSixteenBitTwinHasTheSameExtraPlane)
{
    for (int colorType : {0, 2, 4, 6}) {
        SCOPED_TRACE(colorType);
        TPNGObject planes[2];
        for (int interlace : {0, 1})
            ReadBytes(planes[interlace], EncodeReference({11, 7, 16, colorType, interlace}, 1, 5));
        const TChunkIHDR& header = planes[0].HeaderChunk();
        EXPECT_EQ(Bytes(header.ExtraPlane, header.ExtraPlane + header.ColorPlaneBytes()),
                  Bytes(planes[1].HeaderChunk().ExtraPlane,
                        planes[1].HeaderChunk().ExtraPlane + header.ColorPlaneBytes()));
    }
}

}  // namespace
}  // namespace draxl::test
