// Animations: frames read into planes of the image's own format, written back
// renumbered in the standard's order, copied with the image, and every broken
// animation refused with its own error.
#include <gtest/gtest.h>

#include "support/ImageHelpers.h"

namespace draxl::test {
namespace {

// Raw scanlines (filter None) of a width x height image of bytesPerPixel,
// every byte distinct from those of another seed.
Bytes Rows(uint32_t width, uint32_t height, uint32_t bytesPerPixel, uint8_t seed)
{
    // Each row starts with filter byte 0, then width * bytesPerPixel bytes of seed + 7y + 3i,
    // wrapping at 256; Rows(2, 2, 4, 50) therefore begins 0, 50, 53, 56.
    Bytes rows;
    for (uint32_t y = 0; y < height; ++y) {
        rows.push_back(0);
        for (uint32_t i = 0; i < width * bytesPerPixel; ++i)
            rows.push_back(static_cast<uint8_t>(seed + 7 * y + 3 * i));
    }
    return rows;
}

// A 4x3 RGBA animation of three frames: the image itself, a 2x2 frame at
// (1,1) and a 1x1 frame at (3,2), each split over the given fdAT chunks.
PngBuilder AnimationStart(uint32_t frames = 3)
{
    // Ihdr(4, 3, 8, 6) is 4x3 at 8 bits in colour type 6, RGBA; Actl takes the frame count and the
    // play count, which is read back as NumPlays 2.
    return std::move(PngBuilder().Signature().Ihdr(4, 3, 8, 6).Actl(frames, 2));
}

Bytes ThreeFrames()
{
    // fcTL and fdAT share one sequence counter: the fcTLs are 0, 1 and 3, and the fdATs are 2 and
    // 4. The fcTL numbered 0 comes before IDAT, so the image itself is frame one. Dispose 1 and 2
    // read back as Background and Previous, blend 1 as Over.
    return AnimationStart()
        .Fctl({.sequence = 0, .width = 4, .height = 3})
        .Idat(Rows(4, 3, 4, 1))
        .Fctl({.sequence = 1, .width = 2, .height = 2, .x = 1, .y = 1, .dispose = 1, .blend = 1})
        .Fdat(2, Rows(2, 2, 4, 50))
        .Fctl({.sequence = 3, .x = 3, .y = 2, .delayNum = 3, .delayDen = 0, .dispose = 2})
        .Fdat(4, Rows(1, 1, 4, 90))
        .Iend()
        .Data();
}

// The RGBA samples of image's row y, in file order.
Bytes RgbaRow(const TPNGObject& image, int32_t y)
{
    // The image keeps colour as blue, green, red at 3 bytes per pixel, with alpha in its own
    // plane; this puts each pixel back in file order, R G B A.
    Bytes row;
    for (int32_t x = 0; x < image.Width(); ++x) {
        const uint8_t* colour = image.ImageRow(y) + 3 * x;  // blue, green, red
        row.insert(row.end(), {colour[2], colour[1], colour[0], image.AlphaRow(y)[x]});
    }
    return row;
}

void ExpectPixels(const TPNGObject& image, const Bytes& rows)
{
    // Each row of the raw data is the filter byte plus 4 bytes per pixel, and the filter byte is
    // skipped. For width 4 the stride is 17, so row 1 is compared with rows[18, 34). This fits
    // only 8-bit RGBA images.
    const size_t stride = 1 + 4 * size_t(image.Width());
    for (int32_t y = 0; y < image.Height(); ++y)
        EXPECT_EQ(RgbaRow(image, y),
                  Bytes(rows.begin() + y * stride + 1, rows.begin() + (y + 1) * stride))
            << "row " << y;
}

std::vector<uint32_t> SequenceNumbers(const Bytes& png)
{
    std::vector<uint32_t> numbers;
    // A sequence number is the first four body bytes of fcTL or fdAT, big-endian. The top byte is
    // widened to uint32_t before the shift by 24, so a high bit cannot reach the sign of an int.
    for (const ParsedChunk& chunk : ParseChunks(png))
        if (chunk.type == "fcTL" || chunk.type == "fdAT")
            numbers.push_back(uint32_t(chunk.data[0]) << 24 | chunk.data[1] << 16 |
                              chunk.data[2] << 8 | chunk.data[3]);
    return numbers;
}

TEST(Animation, ReadsEveryFrameWithItsFieldsIntoPlanesOfTheImagesFormat)
{
    TPNGObject image;
    ReadBytes(image, ThreeFrames());
    const std::vector<TChunkfcTL*> frames = AnimationFrames(image);
    ASSERT_EQ(frames.size(), 3u);
    // A frame that is the image has no plane of its own; its pixels are the image's.
    EXPECT_TRUE(frames[0]->FrameIsImage);
    EXPECT_EQ(frames[0]->Frame, nullptr);
    ExpectPixels(image, Rows(4, 3, 4, 1));

    const TChunkfcTL& second = *frames[1];
    ASSERT_NE(second.Frame, nullptr);
    // The second frame is decoded into its own object, in the image's colour type 6.
    EXPECT_EQ(second.Frame->HeaderChunk().ColorType, 6);
    EXPECT_EQ(second.Frame->Width(), 2);
    EXPECT_EQ(second.Frame->Height(), 2);
    EXPECT_EQ(second.XOffset, 1);
    EXPECT_EQ(second.YOffset, 1);
    EXPECT_EQ(second.DisposeOp, FrameDispose::Background);
    EXPECT_EQ(second.BlendOp, FrameBlend::Over);
    ExpectPixels(*second.Frame, Rows(2, 2, 4, 50));

    const TChunkfcTL& third = *frames[2];
    EXPECT_EQ(third.DelayNum, 3);
    // A delay denominator of 0 is kept as read.
    EXPECT_EQ(third.DelayDen, 0);
    EXPECT_EQ(third.DisposeOp, FrameDispose::Previous);
    ExpectPixels(*third.Frame, Rows(1, 1, 4, 90));

    // The data lives in the frames now.
    EXPECT_EQ(ChunkTypes(image),
              (std::vector<std::string>{"IHDR", "acTL", "fcTL", "IDAT", "fcTL", "fcTL", "IEND"}));
    // The play count 2 comes from AnimationStart's Actl(frames, 2).
    EXPECT_EQ(image.ChunkList().FindChunk<TChunkacTL>()->NumPlays, 2u);
}

TEST(Animation, WritesTheFramesBackInOrderRenumberedAndReadsThemBackUnchanged)
{
    TPNGObject image;
    // Frame 1's data in two fdAT chunks, which the write joins into one.
    const Bytes stream = ZlibCompress(Rows(2, 2, 4, 50));
    // Splitting the compressed stream at byte 5 gives two fdAT chunks, numbered 2 and 3.
    const Bytes half1(stream.begin(), stream.begin() + 5), half2(stream.begin() + 5, stream.end());
    auto withSequence = [](uint32_t number, const Bytes& data) {
        Bytes body = BigEndian32(number);
        body.insert(body.end(), data.begin(), data.end());
        return body;
    };
    ReadBytes(image, AnimationStart(2)
                         .Fctl({.sequence = 0, .width = 4, .height = 3})
                         .Idat(Rows(4, 3, 4, 1))
                         .Fctl({.sequence = 1, .width = 2, .height = 2, .x = 1, .y = 1})
                         .Chunk("fdAT", withSequence(2, half1))
                         .Chunk("fdAT", withSequence(3, half2))
                         .Iend()
                         .Data());
    const Bytes written = WriteBytes(image);
    std::vector<std::string> types;
    for (const ParsedChunk& chunk : ParseChunks(written)) {
        // Each written chunk must carry a correct CRC.
        EXPECT_TRUE(chunk.crcOk) << chunk.type;
        types.push_back(chunk.type);
    }
    EXPECT_EQ(types,
              (std::vector<std::string>{"IHDR", "acTL", "fcTL", "IDAT", "fcTL", "fdAT", "IEND"}));
    // With the two fdATs joined into one, the numbers are 0, 1, 2 with no gap.
    EXPECT_EQ(SequenceNumbers(written), (std::vector<uint32_t>{0, 1, 2}));

    TPNGObject reread;
    ReadBytes(reread, written);
    const std::vector<TChunkfcTL*> frames = AnimationFrames(reread);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1]->XOffset, 1);
    ExpectPixels(reread, Rows(4, 3, 4, 1));
    ExpectPixels(*frames[1]->Frame, Rows(2, 2, 4, 50));
}

TEST(Animation, ADefaultImageOutsideTheAnimationIsNoFrame)
{
    TPNGObject image;
    // IDAT comes before any fcTL here, so the default image is not a frame, and the single frame
    // takes its pixels from fdAT.
    ReadBytes(image, AnimationStart(1)
                         .Idat(Rows(4, 3, 4, 1))
                         .Fctl({.sequence = 0, .width = 4, .height = 3})
                         .Fdat(1, Rows(4, 3, 4, 60))
                         .Iend()
                         .Data());
    const std::vector<TChunkfcTL*> frames = AnimationFrames(image);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_FALSE(frames[0]->FrameIsImage);
    ExpectPixels(*frames[0]->Frame, Rows(4, 3, 4, 60));
    EXPECT_EQ(SequenceNumbers(WriteBytes(image)), (std::vector<uint32_t>{0, 1}));
}

TEST(Animation, FramesTakeTheImagesPaletteTransparencyAndSixteenBitPlanes)
{
    TPNGObject indexed;
    // Colour type 3 is indexed: PLTE gives entries (10, 20, 30) and (40, 50, 60), and tRNS makes
    // entry 0 fully transparent. The 1x2 frame's rows are filter 0 then index 1, and filter 0 then
    // index 0. The second fcTL's data {0, 0} is one filter byte and index 0.
    ReadBytes(indexed, PngBuilder()
                           .Signature()
                           .Ihdr(2, 2, 8, 3)
                           .Chunk("PLTE", {10, 20, 30, 40, 50, 60})
                           .Chunk("tRNS", {0, 255})
                           .Actl(2)
                           .Idat({0, 0, 1, 0, 1, 0})
                           .Fctl({.sequence = 0, .width = 1, .height = 2, .x = 1})
                           .Fdat(1, {0, 1, 0, 0})
                           .Fctl({.sequence = 2})
                           .Fdat(3, {0, 0})
                           .Iend()
                           .Data());
    const std::vector<TChunkfcTL*> frames = AnimationFrames(indexed);
    ASSERT_EQ(frames.size(), 2u);
    const TPNGObject& frame = *frames[0]->Frame;
    EXPECT_EQ(frame.HeaderChunk().ColorType, 3);
    EXPECT_EQ(frame.ImageRow(0)[0], 1);
    EXPECT_EQ(frame.ImageRow(1)[0], 0);
    const auto* transparency = frame.ChunkList().FindChunk<TChunktRNS>();
    ASSERT_NE(transparency, nullptr);
    EXPECT_EQ(transparency->AlphaTable[0], 0);
    // Entry 1 is red 40, green 50, blue 60, read back as 0x28, 0x32 and 0x3C.
    EXPECT_EQ(frame.ChunkList().FindChunk<TChunkPLTE>()->PaletteEntry(1) & 0xFFFFFF, 0x28323Cu);

    TPNGObject deep;
    // At 16-bit RGBA a pixel is 8 bytes, each sample high byte first; the frame must keep the low
    // bytes too, in the low alpha plane.
    ReadBytes(deep, PngBuilder()
                        .Signature()
                        .Ihdr(2, 1, 16, 6)
                        .Actl(1)
                        .Idat(Rows(2, 1, 8, 0))
                        .Fctl({.sequence = 0, .width = 2})
                        .Fdat(1, Rows(2, 1, 8, 30))
                        .Iend()
                        .Data());
    const TPNGObject& deepFrame = *AnimationFrames(deep)[0]->Frame;
    ASSERT_NE(deepFrame.AlphaLowRow(0), nullptr);
    const Bytes rows = Rows(2, 1, 8, 30);
    // Pixel 1's alpha sits after the filter byte and pixel 0's 8 bytes, at offset 6 for the high
    // byte and 7 for the low byte.
    EXPECT_EQ(deepFrame.AlphaRow(0)[1], rows[1 + 8 + 6]);
    EXPECT_EQ(deepFrame.AlphaLowRow(0)[1], rows[1 + 8 + 7]);
}

TEST(Animation, CopyingAnImageCopiesItsFrames)
{
    TPNGObject image;
    ReadBytes(image, ThreeFrames());
    TPNGObject copy;
    copy.CopyFrom(&image);
    const std::vector<TChunkfcTL*> frames = AnimationFrames(copy);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_TRUE(frames[0]->FrameIsImage);
    ASSERT_NE(frames[1]->Frame, nullptr);
    // The copy's frames are objects of their own: a change to the copy's frame below leaves the
    // original's pixels as they were.
    EXPECT_NE(frames[1]->Frame.get(), AnimationFrames(image)[1]->Frame.get());
    frames[1]->Frame->AlphaRow(0)[0] = 0;
    ExpectPixels(*AnimationFrames(image)[1]->Frame, Rows(2, 2, 4, 50));
    EXPECT_EQ(WriteBytes(copy).size(), WriteBytes(image).size());
}

TEST(Animation, WithoutFramesAnAnimationIsKeptByteForByte)
{
    const Bytes file = ThreeFrames();
    TPNGObject image;
    // With frames not read, fcTL and fdAT stay as chunks in the list and no frames are found.
    image.ReadFrames = false;
    ReadBytes(image, file);
    EXPECT_TRUE(AnimationFrames(image).empty());
    std::vector<ParsedChunk> in = ParseChunks(file), out = ParseChunks(WriteBytes(image));
    ASSERT_EQ(in.size(), out.size());
    for (size_t i = 0; i < in.size(); ++i) {
        // IDAT is left out of the comparison; every other chunk, fcTL and fdAT included, must
        // match byte for byte.
        if (in[i].type != "IDAT") {
            EXPECT_EQ(in[i].data, out[i].data) << in[i].type;
        }
    }

    // Frame chunks without acTL belong to no animation, even when frames are read.
    TPNGObject still;
    ReadBytes(still, PngBuilder()
                         .Signature()
                         .Ihdr(4, 3, 8, 6)
                         .Idat(Rows(4, 3, 4, 1))
                         .Fctl({.sequence = 7})
                         .Fdat(9, {1, 2, 3})
                         .Iend()
                         .Data());
    EXPECT_TRUE(AnimationFrames(still).empty());
    // Chunks outside any animation keep their numbers as read, 7 and 9, and are not renumbered.
    EXPECT_EQ(SequenceNumbers(WriteBytes(still)), (std::vector<uint32_t>{7, 9}));
}

struct BrokenAnimation {
    const char* name;
    Bytes file;
};

template <class Kind>
void ExpectRefused(const BrokenAnimation& broken, const std::string& words)
{
    // The read must throw Kind with words in its message; "" is found in any message. An exception
    // of another kind escapes and fails the test. After the failure the same object must still
    // write, and read a whole animation.
    SCOPED_TRACE(broken.name);
    TPNGObject image;
    try {
        ReadBytes(image, broken.file);
        ADD_FAILURE() << "read";
    } catch (const Kind& error) {
        EXPECT_NE(std::string(error.what()).find(words), std::string::npos) << error.what();
    }
    // The image stays usable.
    EXPECT_NO_THROW(WriteBytes(image));
    ReadBytes(image, ThreeFrames());
    EXPECT_EQ(AnimationFrames(image).size(), 3u);
}

TEST(Animation, BrokenAnimationsAreRefusedEachWithItsOwnError)
{
    const Bytes image = Rows(4, 3, 4, 1), small = Rows(1, 1, 4, 9);
    auto imageFrame = [&](uint32_t frames) {
        // Frame one covers the whole 4x3 image with the IDAT, so the next number due is 1.
        return AnimationStart(frames).Fctl({.sequence = 0, .width = 4, .height = 3}).Idat(image);
    };
    ExpectRefused<EPNGInvalidAnimation>(
        {"sequence gap", imageFrame(2).Fctl({.sequence = 2}).Fdat(3, small).Iend().Data()},
        "out of sequence");
    ExpectRefused<EPNGInvalidAnimation>(
        {"fdAT numbered like its fcTL",
         imageFrame(2).Fctl({.sequence = 1}).Fdat(1, small).Iend().Data()},
        "out of sequence");
    ExpectRefused<EPNGInvalidAnimation>(
        {"frame past the right edge",
         imageFrame(2).Fctl({.sequence = 1, .width = 2, .x = 3}).Fdat(2, small).Iend().Data()},
        "outside the image");
    ExpectRefused<EPNGInvalidAnimation>(
        {"offset wrapping to negative",
         imageFrame(2).Fctl({.sequence = 1, .y = 0x80000000u}).Fdat(2, small).Iend().Data()},
        "outside the image");
    ExpectRefused<EPNGInvalidAnimation>(
        {"empty frame", imageFrame(2).Fctl({.sequence = 1, .width = 0}).Fdat(2, {}).Iend().Data()},
        "outside the image");
    ExpectRefused<EPNGInvalidAnimation>(
        {"more frames than declared",
         imageFrame(1).Fctl({.sequence = 1}).Fdat(2, small).Iend().Data()},
        "number of frames");
    ExpectRefused<EPNGInvalidAnimation>({"fewer frames than declared", imageFrame(3).Iend().Data()},
                                        "number of frames");
    ExpectRefused<EPNGInvalidAnimation>(
        {"no frames declared", AnimationStart(0).Idat(image).Iend().Data()}, "number of frames");
    ExpectRefused<EPNGInvalidAnimation>(
        {"fdAT before any fcTL",
         AnimationStart(1).Idat(image).Fdat(0, small).Fctl({.sequence = 1}).Iend().Data()},
        "before any frame description");
    ExpectRefused<EPNGInvalidAnimation>(
        {"image frame smaller than the image", AnimationStart(1)
                                                   .Fctl({.sequence = 0, .width = 4, .height = 2})
                                                   .Idat(image)
                                                   .Iend()
                                                   .Data()},
        "does not cover the whole image");
    ExpectRefused<EPNGInvalidAnimation>(
        {"unknown blend operation",
         imageFrame(2).Fctl({.sequence = 1, .blend = 2}).Fdat(2, small).Iend().Data()},
        "frame description is damaged");
    ExpectRefused<EPNGInvalidAnimation>(
        {"short fcTL", imageFrame(2).Chunk("fcTL", BigEndian32(1)).Iend().Data()},
        "frame description is damaged");
    ExpectRefused<EPNGInvalidAnimation>(
        {"acTL after the image data",
         PngBuilder().Signature().Ihdr(4, 3, 8, 6).Idat(image).Actl(1).Iend().Data()},
        "wrong order");
    ExpectRefused<EPNGInvalidAnimation>(
        {"fdAT of the image frame", AnimationStart(1)
                                        .Fctl({.sequence = 0, .width = 4, .height = 3})
                                        .Idat(image)
                                        .Fdat(1, small)
                                        .Iend()
                                        .Data()},
        "wrong order");
    ExpectRefused<EPNGMissingMultipleIDAT>(
        {"frame without data", imageFrame(2).Fctl({.sequence = 1}).Iend().Data()},
        "missing image parts");
    ExpectRefused<EPNGZLIBError>(
        {"damaged frame data",
         imageFrame(2).Fctl({.sequence = 1}).Chunk("fdAT", {0, 0, 0, 2, 1, 2, 3}).Iend().Data()},
        "");
}

TEST(Animation, FramePlanesCountInThePlaneLimit)
{
    TPNGObject image;
    ReadBytes(image, ThreeFrames());
    // The limit counts the planes of the image and of both frames with their own data.
    const uint64_t imagePlanes = image.HeaderChunk().PlaneBytesNeeded();
    const uint64_t allPlanes = imagePlanes +
                               AnimationFrames(image)[1]->Frame->HeaderChunk().PlaneBytesNeeded() +
                               AnimationFrames(image)[2]->Frame->HeaderChunk().PlaneBytesNeeded();

    TPNGObject limited;
    limited.MaxPlaneBytes = allPlanes;
    std::vector<uint64_t> claims;
    // The last claim reported while reading must be the full sum, so frame planes are counted with
    // the image's.
    limited.OnPlaneClaim = [&](uint64_t bytes) { claims.push_back(bytes); };
    ReadBytes(limited, ThreeFrames());
    EXPECT_EQ(claims.back(), allPlanes);

    // One byte under the sum refuses the read, and the image is left empty.
    limited.MaxPlaneBytes = allPlanes - 1;
    EXPECT_THROW(ReadBytes(limited, ThreeFrames()), EPNGSizeExceeds);
    EXPECT_TRUE(limited.IsEmpty());
}

}  // namespace
}  // namespace draxl::test
