// Reading and writing the chunk sequence, copying, and the state an image is
// left in after each kind of failure.
#include <gtest/gtest.h>

#include "support/ImageHelpers.h"

namespace draxl::test {
namespace {

// A None filter byte followed by one RGB pixel.
const Bytes kRgbPixel = {0, 10, 20, 30};  // one 1x1 RGB scanline, filter None

Bytes Tiny()
{
    return MakePng(1, 1, 8, 2, kRgbPixel);
}

PngBuilder TinyStart()
{
    return std::move(PngBuilder().Signature().Ihdr(1, 1, 8, 2));
}

// After any failure the image can still be written, copied, cleared and read.
void ExpectUsable(TPNGObject& image)
{
    // Each step below must work on whatever the failure left.
    EXPECT_NO_THROW(WriteBytes(image));
    TPNGObject copy;
    EXPECT_NO_THROW(copy.CopyFrom(&image));
    EXPECT_EQ(ChunkTypes(copy), ChunkTypes(image));
    image.ClearChunks();
    EXPECT_TRUE(image.IsEmpty());
    // After clearing, a fresh read must give the plain three-chunk sequence.
    ReadBytes(image, Tiny());
    EXPECT_EQ(ChunkTypes(image), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

TEST(ImageObject, NewImageIsEmptyAndWritesTheSignatureAlone)
{
    TPNGObject image;
    EXPECT_TRUE(image.IsEmpty());
    EXPECT_FALSE(image.HasHeader());
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.Height(), 0);
    EXPECT_EQ(image.RowSizes().RowBytes, 0);
    EXPECT_EQ(image.RowSizes().PixelBytes, 0);
    EXPECT_THROW(image.HeaderChunk(), EPNGHeaderNotPresent);
    EXPECT_EQ(WriteBytes(image), Bytes(PngBuilder().Signature().Data()));
    EXPECT_EQ(image.FilterSet, pfSub);
    EXPECT_EQ(image.DeflateLevel, 7);
    EXPECT_EQ(image.IdatLimit(), 65535);
    EXPECT_EQ(image.InterlaceMode, 0);
}

TEST(ImageObject, ReadsTheChunkSequenceAndWritesItBackInOrder)
{
    TPNGObject image;
    ReadBytes(image, TinyStart().Chunk("tEXt", {'a', 0, 'b'}).Idat(kRgbPixel).Iend().Data());
    EXPECT_EQ(ChunkTypes(image), (std::vector<std::string>{"IHDR", "tEXt", "IDAT", "IEND"}));
    EXPECT_EQ(image.Width(), 1);
    std::vector<std::string> written;
    for (const auto& chunk : ParseChunks(WriteBytes(image))) {
        EXPECT_TRUE(chunk.crcOk) << chunk.type;
        written.push_back(chunk.type);
    }
    EXPECT_EQ(written, ChunkTypes(image));
}

struct FailureCase {
    const char* name;
    Bytes file;
    std::vector<std::string> chunksLeft;
};

class ReadFailure : public ::testing::TestWithParam<FailureCase> {};

template <class Kind>
void ExpectReadFails(const FailureCase& failure)
{
    TPNGObject image;
    // Every setting differs from its default (level 7, pfSub, limit 65535), so a reset caused by
    // the failure would show.
    image.DeflateLevel = 3;
    image.FilterSet = pfUp;
    image.SetIdatLimit(100000);
    // A good image is read first, so the failing read has to replace its chunks.
    ReadBytes(image, Tiny());
    EXPECT_THROW(ReadBytes(image, failure.file), Kind) << failure.name;
    EXPECT_EQ(ChunkTypes(image), failure.chunksLeft) << failure.name;
    // A failure never touches the settings.
    EXPECT_EQ(image.DeflateLevel, 3);
    EXPECT_EQ(image.FilterSet, pfUp);
    EXPECT_EQ(image.IdatLimit(), 100000);
    ExpectUsable(image);
}

TEST(ImageObject, FailuresRaiseTheirKindAndKeepTheChunksBeforeThem)
{
    Bytes signature = PngBuilder().Signature().Data();
    // Five bytes are fewer than the 8-byte signature.
    ExpectReadFails<EPNGInvalidFileHeader>({"short stream", {0x89, 'P', 'N', 'G', 13}, {}});
    ExpectReadFails<EPNGInvalidFileHeader>(
        {"wrong signature", PngBuilder().Raw({0x89, 'P', 'N', 'G', 0, 0, 0, 0}).Data(), {}});
    // A full signature followed by nothing ends as an unexpected end, not as a bad signature.
    ExpectReadFails<EPngUnexpectedEnd>({"signature only", signature, {}});
    // Any chunk before IHDR, critical or ancillary, stops the read with nothing kept.
    ExpectReadFails<EPNGIHDRNotFirst>(
        {"IDAT first", PngBuilder().Signature().Idat(kRgbPixel).Iend().Data(), {}});
    ExpectReadFails<EPNGIHDRNotFirst>(
        {"cHRM first", PngBuilder().Signature().Chunk("cHRM", Bytes(32)).Data(), {}});
    ExpectReadFails<EPngUnexpectedEnd>(
        {"no IEND", TinyStart().Idat(kRgbPixel).Data(), {"IHDR", "IDAT"}});
    // The stream stops two bytes into a chunk's length field.
    ExpectReadFails<EPngUnexpectedEnd>(
        {"cut inside a length", TinyStart().Raw({0, 0}).Data(), {"IHDR"}});
    ExpectReadFails<EPNGNoImageData>({"no IDAT", TinyStart().Iend().Data(), {"IHDR", "IEND"}});
    ExpectReadFails<EPNGUnknownCriticalChunk>(
        {"unknown critical",
         TinyStart().Chunk("ABCD", {1, 2}).Idat(kRgbPixel).Iend().Data(),
         {"IHDR", "ABCD"}});
    // A chunk that fails its CRC is still kept in the list, as chunksLeft shows.
    ExpectReadFails<EPngInvalidCRC>(
        {"bad CRC",
         TinyStart().Chunk("tEXt", {'a', 0}, true).Idat(kRgbPixel).Iend().Data(),
         {"IHDR", "tEXt"}});
    // The chunk declares 40 body bytes but only one follows.
    ExpectReadFails<EPngInvalidCRC>(
        {"cut inside a body",
         TinyStart().Raw(BigEndian32(40)).Raw({'t', 'E', 'X', 't', 1}).Data(),
         {"IHDR", "tEXt"}});
}

TEST(ImageObject, ChunkLengthsBeyondTheStreamEndInACrcErrorWithoutAllocating)
{
    // Every one of these lengths exceeds the stream, and the last two are negative as signed
    // 32-bit values.
    for (uint32_t length : {0x7FFFFFF0u, 0x80000000u, 0xFFFFFFFFu}) {
        TPNGObject image;
        Bytes file = TinyStart().Raw(BigEndian32(length)).Raw({'t', 'E', 'X', 't'}).Data();
        EXPECT_THROW(ReadBytes(image, file), EPngInvalidCRC) << length;
        // The chunk is kept with an empty body, so no buffer of the declared length was made.
        EXPECT_EQ(image.ChunkList().Items(1)->BodySize(), 0);
    }
}

TEST(ImageObject, SkippedChunkWithANegativeLengthEndsTheRead)
{
    // A skip of length + 4 bytes backwards would read the same chunk forever.
    TPNGObject image;
    // 0xFFFFFFF8 is -8 as a signed value, so a skip of length + 4 would move 4 bytes back.
    Bytes file = TinyStart().Raw(BigEndian32(0xFFFFFFF8u)).Raw({'c', 'H', 'R', 'M'}).Data();
    EXPECT_THROW(ReadBytes(image, file), EPngInvalidCRC);
}

TEST(ImageObject, ChrmIsDroppedAndUnknownAncillaryChunksStayByteForByte)
{
    TPNGObject image;
    ReadBytes(image, TinyStart()
                         .Chunk("cHRM", Bytes(32, 7))
                         .Chunk("prVt", {9, 8, 7})
                         .Idat(kRgbPixel)
                         .Iend()
                         .Data());
    // cHRM is not kept, while the unknown ancillary chunk keeps its place.
    EXPECT_EQ(ChunkTypes(image), (std::vector<std::string>{"IHDR", "prVt", "IDAT", "IEND"}));
    auto written = ParseChunks(WriteBytes(image));
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(written[1].type, "prVt");
    EXPECT_EQ(written[1].data, (Bytes{9, 8, 7}));
    EXPECT_TRUE(written[1].crcOk);
}

TEST(ImageObject, IdatChunksAfterTheFirstRunAreSkipped)
{
    TPNGObject image;
    ReadBytes(
        image,
        TinyStart().Idat(kRgbPixel).Chunk("tEXt", {'k', 0, 'v'}).Idat(kRgbPixel).Iend().Data());
    // Only the first run of IDAT chunks is read, and the second IDAT after tEXt is left out of the
    // list.
    EXPECT_EQ(ChunkTypes(image), (std::vector<std::string>{"IHDR", "IDAT", "tEXt", "IEND"}));
}

TEST(ImageObject, IdatLimitNeverGoesBelow65535)
{
    TPNGObject image;
    image.SetIdatLimit(1000);
    // Values below 65535 are raised to 65535.
    EXPECT_EQ(image.IdatLimit(), 65535);
    image.SetIdatLimit(100000);
    EXPECT_EQ(image.IdatLimit(), 100000);
}

TEST(ImageObject, CopyTakesSettingsChunksAndGammaMaps)
{
    TPNGObject source;
    ReadBytes(source, TinyStart().Chunk("prVt", {1}).Idat(kRgbPixel).Iend().Data());
    source.InterlaceMode = 1;
    source.DeflateLevel = 9;
    source.FilterSet = pfNone | pfPaeth;
    source.SetIdatLimit(70000);
    source.GammaMap[1] = 99;
    source.InverseGammaMap[2] = 98;
    TPNGObject copy;
    copy.CopyFrom(&source);
    EXPECT_EQ(ChunkTypes(copy), ChunkTypes(source));
    EXPECT_EQ(copy.InterlaceMode, 1);
    EXPECT_EQ(copy.DeflateLevel, 9);
    EXPECT_EQ(copy.FilterSet, pfNone | pfPaeth);
    EXPECT_EQ(copy.IdatLimit(), 70000);
    EXPECT_EQ(copy.GammaMap, source.GammaMap);
    EXPECT_EQ(copy.InverseGammaMap, source.InverseGammaMap);
    // Every copied chunk must belong to the copy, not the source.
    for (const TChunk* chunk : copy.ChunkList()) EXPECT_EQ(&chunk->Owner(), &copy);
    // The prVt chunk at index 1 keeps its one-byte body.
    EXPECT_EQ(copy.ChunkList().Items(1)->BodySize(), 1);
}

TEST(ImageObject, CopyFromNothingClearsAndFromItselfKeepsEverything)
{
    TPNGObject image;
    ReadBytes(image, Tiny());
    // Copying from itself must not clear the image first.
    image.CopyFrom(&image);
    EXPECT_EQ(ChunkTypes(image).size(), 3u);
    // A null source clears the image.
    image.CopyFrom(nullptr);
    EXPECT_TRUE(image.IsEmpty());
}

TEST(ImageObject, CopyFromAnotherClassRaisesTheConversionError)
{
    TPicture picture;
    TPNGObject image;
    try {
        image.CopyFrom(&picture);
        FAIL() << "no error";
    } catch (const EConvertError& error) {
        EXPECT_STREQ(error.what(), "Cannot assign a TPicture to a TPNGObject");
    }
}

TEST(ImageObject, ReadingAgainReplacesTheChunksAndKeepsTheSettings)
{
    TPNGObject image;
    image.DeflateLevel = 9;
    // The body of the prVt chunk is empty on purpose, which shows that an empty ancillary chunk is
    // also replaced by the next read.
    ReadBytes(image, TinyStart().Chunk("prVt", {}).Idat(kRgbPixel).Iend().Data());
    ReadBytes(image, Tiny());
    EXPECT_EQ(ChunkTypes(image), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_EQ(image.DeflateLevel, 9);
}

TEST(ImageObject, DropTransparencyByColourType)
{
    TPNGObject rgba;
    ReadBytes(rgba, MakePng(1, 1, 8, 6, {0, 1, 2, 3, 4}));
    ASSERT_NE(rgba.AlphaRow(0), nullptr);
    // RGBA becomes RGB with its alpha plane removed.
    rgba.DropTransparency();
    EXPECT_EQ(rgba.HeaderChunk().ColorType, 2);
    EXPECT_EQ(rgba.AlphaRow(0), nullptr);
    EXPECT_EQ(rgba.TransparencyKind(), TransparencyKind::None);

    TPNGObject grey;
    ReadBytes(
        grey,
        PngBuilder().Signature().Ihdr(1, 1, 8, 0).Chunk("tRNS", {0, 5}).Idat({0, 5}).Iend().Data());
    grey.DropTransparency();
    // A grey image keeps its tRNS chunk.
    EXPECT_EQ(ChunkTypes(grey), (std::vector<std::string>{"IHDR", "tRNS", "IDAT", "IEND"}));

    TPNGObject indexed;
    ReadBytes(indexed, PngBuilder()
                           .Signature()
                           .Ihdr(1, 1, 8, 3)
                           .Chunk("PLTE", {1, 2, 3})
                           .Chunk("tRNS", {0})
                           .Idat({0, 0})
                           .Iend()
                           .Data());
    indexed.DropTransparency();
    // An indexed image loses its tRNS chunk.
    EXPECT_EQ(ChunkTypes(indexed), (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));

    TPNGObject empty;
    EXPECT_THROW(empty.DropTransparency(), EPNGHeaderNotPresent);
}

TEST(ImageObject, RowSizesFollowColourTypeAndBitDepth)
{
    struct Case {
        uint8_t colorType, bitDepth;
        int32_t rowBytes, pixelBytes;
    };
    const Case cases[] = {
        {0, 1, 2, 1}, {0, 2, 3, 1},  {0, 16, 20, 2}, {2, 8, 30, 3}, {2, 16, 60, 6},
        {3, 4, 5, 1}, {4, 8, 20, 2}, {4, 16, 40, 4}, {6, 8, 40, 4}, {6, 16, 80, 8},
    };
    for (const Case& c : cases) {
        TPNGObject image;
        // The header gets no planes here, so RowSizes must follow from the fields alone.
        auto header = std::make_unique<TChunkIHDR>(image);
        header->Width = 10;
        header->Height = 1;
        header->ColorType = c.colorType;
        header->BitDepth = c.bitDepth;
        // Ownership moves from the unique_ptr to the chunk list.
        image.ChunkList().Append(header.release());
        // At width 10, 1-bit grey takes 10 bits, which is 2 bytes, and 2-bit grey takes 20 bits,
        // which is 3 bytes. PixelBytes never drops below 1.
        EXPECT_EQ(image.RowSizes().RowBytes, c.rowBytes)
            << int(c.colorType) << "/" << int(c.bitDepth);
        EXPECT_EQ(image.RowSizes().PixelBytes, c.pixelBytes);
        image.ClearChunks();
    }
}

TEST(ImageObject, PictureCreatesAnImageForPngFilesOfAnyLetterCase)
{
    EXPECT_TRUE(TPicture::IsRegisteredExtension("PNG"));
    EXPECT_TRUE(TPicture::IsRegisteredExtension("png"));
    // The mixed-case extension checks that the file's letter case does not matter.
    const std::string path = ::testing::TempDir() + "draxl_picture_test.PnG";
    {
        TPNGObject image;
        ReadBytes(image, Tiny());
        image.WriteToFile(path);
    }
    TPicture picture;
    picture.LoadFromFile(path);
    ASSERT_NE(dynamic_cast<TPNGObject*>(picture.Graphic()), nullptr);
    EXPECT_EQ(picture.Graphic()->Width(), 1);
    // Removes the temporary file.
    std::remove(path.c_str());
}

TEST(ImageObject, FileErrorsPassThroughNamingTheFile)
{
    TPNGObject image;
    try {
        image.ReadFromFile("/nonexistent/draxl.png");
        FAIL() << "no error";
    } catch (const EFOpenError& error) {
        // The open error's message must contain the path that was asked for.
        EXPECT_NE(std::string(error.what()).find("/nonexistent/draxl.png"), std::string::npos);
    }
}

}  // namespace
}  // namespace draxl::test
