// The gamma chunk: its value, the maps it builds when read, copying and
// writing it back.
#include <gtest/gtest.h>

#include <array>

#include "support/ImageHelpers.h"

namespace draxl::test {
namespace {

// One grey pixel at depth 8: filter byte 0 followed by sample 0.
const Bytes kGreyPixel = {0, 0};

// An image read from a file whose gAMA chunk has the given data.
void ReadWithGamma(TPNGObject& image, const Bytes& gammaData, bool badCrc = false)
{
    // Colour type 0 at depth 8 is single-channel grey. badCrc is passed only to the gAMA chunk,
    // and the tests use it to make that chunk's CRC check fail.
    ReadBytes(image, PngBuilder()
                         .Signature()
                         .Ihdr(1, 1, 8, 0)
                         .Chunk("gAMA", gammaData, badCrc)
                         .Idat(kGreyPixel)
                         .Iend()
                         .Data());
}

template <size_t N>
void ExpectStarts(const std::array<uint8_t, 256>& map, const std::array<int, N>& start)
{
    // Only the first N entries are compared, and each failure message names the index that
    // differs.
    for (size_t i = 0; i < N; ++i) EXPECT_EQ(map[i], start[i]) << "entry " << i;
}

TEST(GammaTest, MapsFollowTheImageGamma)
{
    TPNGObject identity;
    // The gAMA body is the gamma times 100000, stored big-endian. As these checks show, 45455
    // makes both maps the identity.
    ReadWithGamma(identity, BigEndian32(45455));
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(identity.GammaMap[i], i);
        ASSERT_EQ(identity.InverseGammaMap[i], i);
    }

    TPNGObject linear;
    ReadWithGamma(linear, BigEndian32(100000));
    // At 100000 dark samples are raised steeply: 1 maps to 21 and 2 maps to 28, while 254 already
    // reaches 255.
    EXPECT_EQ(linear.GammaMap[1], 21);
    EXPECT_EQ(linear.GammaMap[2], 28);
    EXPECT_EQ(linear.GammaMap[128], 186);
    EXPECT_EQ(linear.GammaMap[254], 255);
    EXPECT_EQ(linear.GammaMap[255], 255);
    // The inverse is filled per target entry: entry 21, which sample 1 maps to, gives back 1, and
    // entry 255 gives 255.
    EXPECT_EQ(linear.InverseGammaMap[21], 1);
    EXPECT_EQ(linear.InverseGammaMap[255], 255);
    EXPECT_EQ(linear.InverseGammaMap[20], 20);  // no sample maps to 20

    TPNGObject half;
    ReadWithGamma(half, BigEndian32(50000));
    ExpectStarts(half.GammaMap, std::array{0, 2, 3, 4, 6, 7, 8, 10});
    // The inverse need not rise steadily: at 50000, entry 5 gives 5 but entry 6 gives 4.
    ExpectStarts(half.InverseGammaMap, std::array{0, 1, 1, 2, 3, 5, 4, 5});
}

// A body of another length reads as 1: every sample below 255 maps to 0.
TEST(GammaTest, BodyOfWrongLengthReadsAsOneAndBecomesFourBytes)
{
    // Three bytes and five bytes, one short of and one past the four bytes a gAMA body holds.
    for (const Bytes& body : {Bytes{0, 1, 0}, Bytes{0, 1, 0, 0, 0}}) {
        SCOPED_TRACE(body.size());
        TPNGObject image;
        ReadWithGamma(image, body);
        for (int i = 0; i < 255; ++i) ASSERT_EQ(image.GammaMap[i], 0) << i;
        EXPECT_EQ(image.GammaMap[255], 255);
        // Since samples 0 to 254 all land on 0, inverse entry 0 holds 254, the highest of them.
        EXPECT_EQ(image.InverseGammaMap[0], 254);
        auto* gamma = image.ChunkList().FindChunk<TChunkgAMA>();
        // The body is normalised to four bytes, whatever length was read.
        EXPECT_EQ(gamma->BodySize(), 4);
    }
}

TEST(GammaTest, ValueZeroOrBadCrcLeavesTheMaps)
{
    TPNGObject zero;
    // Value 0 is kept in the chunk, but the maps stay the identity.
    ReadWithGamma(zero, BigEndian32(0));
    EXPECT_EQ(zero.GammaMap[1], 1);
    EXPECT_EQ(zero.ChunkList().FindChunk<TChunkgAMA>()->ImageGamma(), 0u);

    TPNGObject damaged;
    // The CRC failure is raised as EPngInvalidCRC before the maps change, so GammaMap[1] is still
    // 1.
    EXPECT_THROW(ReadWithGamma(damaged, BigEndian32(100000), true), EPngInvalidCRC);
    EXPECT_EQ(damaged.GammaMap[1], 1);
}

// A second gAMA rebuilds the whole GammaMap; InverseGammaMap entries it does
// not reach keep the first chunk's values.
TEST(GammaTest, SecondChunkRebuildsTheMapOverTheFirst)
{
    TPNGObject image;
    ReadBytes(image, PngBuilder()
                         .Signature()
                         .Ihdr(1, 1, 8, 0)
                         .Chunk("gAMA", BigEndian32(100000))
                         .Chunk("gAMA", BigEndian32(45455))
                         .Idat(kGreyPixel)
                         .Iend()
                         .Data());
    for (int i = 0; i < 256; ++i) ASSERT_EQ(image.GammaMap[i], i);
    // Entry 21, which the first chunk set to 1, is reached by the identity chunk and reads 21
    // again.
    EXPECT_EQ(image.InverseGammaMap[21], 21);
}

TEST(GammaTest, NewChunkWritesValueOneAndSettingKeepsTheMaps)
{
    TPNGObject image;
    TChunkgAMA gamma(image);
    TMemoryStream written;
    gamma.WriteChunk(written);
    // A chunk built in code holds value 1, written as the big-endian body 0, 0, 0, 1 inside
    // PngBuilder's length, type and CRC framing.
    EXPECT_EQ(written.Bytes(), Bytes(PngBuilder().Chunk("gAMA", {0, 0, 0, 1}).Data()));

    // Setting the value only stores it. The maps are built when a chunk is read, so GammaMap stays
    // the identity.
    gamma.SetImageGamma(100000);
    EXPECT_EQ(gamma.ImageGamma(), 100000u);
    EXPECT_EQ(image.GammaMap[1], 1);
}

TEST(GammaTest, CopyTakesTheValueOfAGammaChunkOnly)
{
    TPNGObject image;
    TChunkgAMA source(image), target(image);
    source.SetImageGamma(45455);
    target.CopyFrom(source);
    EXPECT_EQ(target.ImageGamma(), 45455u);

    TChunktEXt text(image);
    try {
        // CopyFrom from a chunk of another class throws EPngError with this text and leaves the
        // target's value unchanged.
        target.CopyFrom(text);
        FAIL() << "no error";
    } catch (const EPngError& error) {
        EXPECT_EQ(error.Message(), "The chunks must be compatible to be assigned.");
    }
    EXPECT_EQ(target.ImageGamma(), 45455u);
}

// The copy's planes hold samples the gamma map already changed; saving the
// copy must undo the map once, so every open and save keeps the samples.
TEST(GammaTest, OpenCopySaveOpenKeepsTheSamples)
{
    const Bytes samples = {0, 1, 64, 128, 200, 255};
    Bytes scanline = {0};
    // Each sample is repeated three times to make an RGB pixel (colour type 2), after the leading
    // filter byte 0.
    for (uint8_t sample : samples) scanline.insert(scanline.end(), 3, sample);
    const auto width = static_cast<uint32_t>(samples.size());
    for (uint32_t gamma : {50000u, 100000u}) {
        TPNGObject opened;
        ReadBytes(opened, PngBuilder()
                              .Signature()
                              .Ihdr(width, 1, 8, 2)
                              .Chunk("gAMA", BigEndian32(gamma))
                              .Idat(scanline)
                              .Iend()
                              .Data());
        TPNGObject copy;
        // CopyFrom takes the image's address. The copy keeps the gAMA value, so reading its
        // written bytes applies the map again, and the samples must still match.
        copy.CopyFrom(&opened);
        EXPECT_EQ(copy.ChunkList().FindChunk<TChunkgAMA>()->ImageGamma(), gamma);
        TPNGObject reopened;
        ReadBytes(reopened, WriteBytes(copy));
        const uint8_t* before = opened.ImageRow(0);
        const uint8_t* after = reopened.ImageRow(0);
        EXPECT_EQ(Bytes(after, after + 3 * width), Bytes(before, before + 3 * width))
            << "gamma " << gamma;
    }
}

}  // namespace
}  // namespace draxl::test
