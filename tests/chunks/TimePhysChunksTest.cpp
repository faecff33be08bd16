// tIME and pHYs chunks: fixed-size data read into fields and written back.
#include <gtest/gtest.h>

#include "TextChunkFiles.h"

namespace draxl::test {
namespace {

// Bytes 0x07 0xDA make the year 2010 high byte first, followed by month 12, day 31 and time
// 23:59:59; writing reproduces the seven bytes exactly.
TEST(TimeChunkTest, FieldsReadAndWrittenBigEndian)
{
    const Bytes data = {0x07, 0xDA, 0x0C, 0x1F, 0x17, 0x3B, 0x3B};
    TPNGObject image;
    const auto& time = ReadChunk<TChunktIME>(image, "tIME", data);
    EXPECT_EQ(time.Year, 2010);
    EXPECT_EQ(time.Month, 12);
    EXPECT_EQ(time.Day, 31);
    EXPECT_EQ(time.Hour, 23);
    EXPECT_EQ(time.Minute, 59);
    EXPECT_EQ(time.Second, 59);
    EXPECT_EQ(WrittenChunks(image, "tIME"), std::vector<Bytes>{data});
}

// Values outside the calendar are kept as they are.
TEST(TimeChunkTest, BodyOfAnotherLengthKeepsTheFields)
{
    for (size_t length : {6u, 8u}) {
        TPNGObject image;
        // Six or eight bytes of 0x63 are not read into the fields, so the year stays 0.
        const auto& time = ReadChunk<TChunktIME>(image, "tIME", Bytes(length, 0x63));
        EXPECT_EQ(time.Year, 0);
        // The body is always written as seven bytes, here all zero.
        EXPECT_EQ(WrittenChunks(image, "tIME"), std::vector<Bytes>{Bytes(7, 0)});
    }
}

TEST(PhysChunkTest, FieldsReadAndWrittenBigEndian)
{
    // 0x0B13 is 2835 for both axes, and the last byte is the unit specifier 1.
    const Bytes data = {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1};
    TPNGObject image;
    auto& size = ReadChunk<TChunkpHYs>(image, "pHYs", data);
    EXPECT_EQ(size.PixelsPerUnitX, 2835u);
    EXPECT_EQ(size.PixelsPerUnitY, 2835u);
    EXPECT_EQ(size.UnitSpecifier, 1);
    EXPECT_EQ(WrittenChunks(image, "pHYs"), std::vector<Bytes>{data});

    // Fields changed after reading are what is written: 0x80000001 comes out as 80 00 00 01 with
    // its top bit intact, and unit 7 is written unchanged.
    size.PixelsPerUnitX = 0x80000001u;
    size.UnitSpecifier = 7;
    EXPECT_EQ(WrittenChunks(image, "pHYs"),
              (std::vector<Bytes>{{0x80, 0, 0, 1, 0, 0, 0x0B, 0x13, 7}}));
}

TEST(PhysChunkTest, BodyOfAnotherLengthKeepsTheFields)
{
    TPNGObject image;
    ReadChunk<TChunkpHYs>(image, "pHYs", Bytes(10, 0xFF));
    // A 10-byte body leaves the fields at zero, and nine zero bytes are written.
    EXPECT_EQ(WrittenChunks(image, "pHYs"), std::vector<Bytes>{Bytes(9, 0)});
}

TEST(TimePhysCopyTest, ImageCopyKeepsTheFields)
{
    const Bytes time = {0x07, 0xDA, 0x0C, 0x1F, 0x17, 0x3B, 0x3B};
    // Y ends in 0x14 rather than 0x13, so a copy that mixed up X and Y would fail.
    const Bytes size = {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x14, 1};
    TPNGObject source;
    ReadBytes(source, OnePixelWith({{"tIME", time}, {"pHYs", size}}));
    TPNGObject copy;
    copy.CopyFrom(&source);
    EXPECT_EQ(WrittenChunks(copy, "tIME"), std::vector<Bytes>{time});
    EXPECT_EQ(WrittenChunks(copy, "pHYs"), std::vector<Bytes>{size});
}

}  // namespace
}  // namespace draxl::test
