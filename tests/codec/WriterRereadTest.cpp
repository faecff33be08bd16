// Writing and reading again: what the writer produced reads back to the same
// planes, and files libpng wrote keep their samples when rewritten.
#include <gtest/gtest.h>

#include "LibpngOracle.h"
#include "WriterFixtures.h"
#include "support/ImageHelpers.h"

namespace draxl::test {
namespace {

std::string CaseName(Format format, uint8_t interlace)
{
    return FormatName(format) + " interlace " + std::to_string(interlace);
}

TEST(WriterRereadTest, WrittenImagesReadBackToTheSamePlanes)
{
    for (Format format : kFormats) {
        for (uint8_t interlace : {0, 1}) {
            SCOPED_TRACE(CaseName(format, interlace));
            auto image = MakeImage(19, 9, format, interlace);
            image->FilterSet = 0x1F;
            const Bytes written = WriteBytes(*image);
            TPNGObject reread;
            ReadBytes(reread, written);
            EXPECT_EQ(ExpectedSamples(reread), ExpectedSamples(*image));
            reread.FilterSet = image->FilterSet;
            EXPECT_EQ(WriteBytes(reread), written);
        }
    }
}

// Samples with a pattern that reaches every value of the bit depth; alpha's
// low byte repeats its high byte, as the planes keep only the high byte.
std::vector<uint16_t> SourceSamples(uint32_t width, uint32_t height, int bitDepth, int colorType)
{
    const int channels = ChannelsOf(colorType);
    const uint32_t maximum = (1u << bitDepth) - 1;
    std::vector<uint16_t> samples;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                auto value =
                    static_cast<uint16_t>(((x * 7919u + y * 104729u) * (c + 1)) % (maximum + 1));
                const bool alpha = (colorType == 4 || colorType == 6) && c == channels - 1;
                if (alpha && bitDepth == 16) value = static_cast<uint16_t>((value >> 8) * 0x101);
                samples.push_back(value);
            }
        }
    }
    return samples;
}

// A 2-bit image is written at 4 bits; a grey level s becomes 5 s there.
std::vector<uint16_t> AfterRewrite(std::vector<uint16_t> samples, int bitDepth, int colorType)
{
    if (bitDepth == 2 && colorType == 0)
        for (uint16_t& sample : samples) sample = static_cast<uint16_t>(sample * 5);
    return samples;
}

TEST(WriterRereadTest, LibpngFilesKeepTheirSamplesWhenRewritten)
{
    const Format formats[] = {{0, 1}, {0, 2}, {0, 4},  {0, 8}, {0, 16}, {3, 1}, {3, 2}, {3, 4},
                              {3, 8}, {2, 8}, {2, 16}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    for (Format format : formats) {
        for (uint8_t interlace : {0, 1}) {
            SCOPED_TRACE(CaseName(format, interlace));
            const auto samples = SourceSamples(21, 10, format.bitDepth, format.colorType);
            const Bytes original =
                EncodeWithLibpng({21, 10, format.bitDepth, format.colorType, interlace}, samples);
            ASSERT_FALSE(original.empty());
            TPNGObject image;
            ReadBytes(image, original);
            image.DeflateLevel = 9;

            const LibpngImage rewritten = DecodeWithLibpng(WriteBytes(image));
            ASSERT_TRUE(rewritten.ok) << rewritten.error;
            EXPECT_EQ(rewritten.bitDepth, format.bitDepth == 2 ? 4 : format.bitDepth);
            EXPECT_EQ(rewritten.interlace, interlace);
            EXPECT_EQ(rewritten.samples, AfterRewrite(samples, format.bitDepth, format.colorType));
        }
    }
}

}  // namespace
}  // namespace draxl::test
