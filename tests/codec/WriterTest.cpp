// The image data writer: planes encoded as filtered scanlines in IDAT chunks,
// checked by decoding the output with libpng.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>

#include "LibpngOracle.h"
#include "WriterFixtures.h"
#include "png/codec/RowGeometry.h"
#include "png/png.h"
#include "support/ImageHelpers.h"

namespace draxl::test {
namespace {

// Keeps the IDAT chunks in file order, which InflatedImageData relies on when joining their data.
std::vector<ParsedChunk> IdatChunks(const Bytes& png)
{
    std::vector<ParsedChunk> idat;
    for (auto& chunk : ParseChunks(png))
        if (chunk.type == "IDAT") idat.push_back(chunk);
    return idat;
}

Bytes InflatedImageData(const Bytes& png)
{
    Bytes stream;
    for (const auto& chunk : IdatChunks(png))
        stream.insert(stream.end(), chunk.data.begin(), chunk.data.end());
    // The joined zlib stream is inflated into a fixed buffer of 1 MiB; a larger image makes
    // uncompress fail and the EXPECT report it.
    Bytes raw(1 << 20);
    uLongf size = raw.size();
    EXPECT_EQ(uncompress(raw.data(), &size, stream.data(), stream.size()), Z_OK);
    raw.resize(size);
    return raw;
}

// The filter-type byte of every scanline, pass by pass for Adam7.
std::vector<uint8_t> FilterTypes(const Bytes& png, const TPNGObject& image)
{
    // Builds the expected length of every scanline: Height rows of RowBytes without interlacing,
    // or for Adam7 each pass's rows from startRow in steps of rowStep, skipping passes whose width
    // gives zero bytes.
    const TChunkIHDR& header = image.HeaderChunk();
    std::vector<int32_t> lines;
    if (image.InterlaceMode == 0) {
        lines.assign(header.Height, image.RowSizes().RowBytes);
    } else {
        for (const Adam7Pass& pass : kAdam7Passes) {
            const int32_t bytes =
                RawRowBytes(PassWidth(pass, header.Width), header.ColorType, header.BitDepth);
            for (int32_t y = pass.startRow; bytes > 0 && y < header.Height; y += pass.rowStep)
                lines.push_back(bytes);
        }
    }
    const Bytes raw = InflatedImageData(png);
    std::vector<uint8_t> types;
    size_t at = 0;
    for (int32_t bytes : lines) {
        // A stream shorter than the scanlines stops the walk early; the check after the loop then
        // reports the mismatch.
        if (at >= raw.size()) break;
        types.push_back(raw[at]);
        // Each scanline is one filter-type byte followed by its data bytes.
        at += size_t(bytes) + 1;
    }
    EXPECT_EQ(at, raw.size()) << "scanlines and image data differ in length";
    return types;
}

// --- round trips through libpng ---------------------------------------------

struct RoundTripCase {
    Format format;
    uint8_t interlace;
    // The value given to FilterSet, which picks the filter types the writer may choose from.
    uint8_t filterSet;
};

class WriterRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// A gamma map that is no identity shows which samples are mapped.
TEST_P(WriterRoundTrip, LibpngDecodesThePlanes)
{
    const RoundTripCase& c = GetParam();
    auto image = MakeImage(13, 11, c.format, c.interlace);
    image->FilterSet = c.filterSet;
    // XOR with 0x5A changes every byte, so a colour byte mapped by mistake, or left unmapped,
    // gives a sample that differs from ExpectedSamples.
    for (int i = 0; i < 256; ++i) image->InverseGammaMap[i] = static_cast<uint8_t>(i ^ 0x5A);
    ExpectLibpngDecodes(WriteBytes(*image), *image);
}

std::vector<RoundTripCase> RoundTripCases()
{
    std::vector<RoundTripCase> cases;
    // Each single filter type plus 0x1F, for every format and both interlace modes: 13 × 2 × 5 =
    // 130 cases.
    const uint8_t filterSets[] = {pfSub, pfUp, pfAverage, pfPaeth, 0x1F};
    for (Format format : kFormats)
        for (uint8_t interlace : {0, 1})
            for (uint8_t filterSet : filterSets) cases.push_back({format, interlace, filterSet});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllFormats, WriterRoundTrip, testing::ValuesIn(RoundTripCases()),
                         [](const auto& info) {
                             // The name joins format, interlace and filter set, so each of the
                             // cases gets its own test name.
                             return FormatName(info.param.format) + "Interlace" +
                                    std::to_string(info.param.interlace) + "Filters" +
                                    std::to_string(info.param.filterSet);
                         });

// Adam7 passes without columns or rows must add nothing to the stream.
TEST(WriterRoundTripTest, TinyImagesInEveryFormat)
{
    // With Adam7 these sizes leave passes empty; a 1x1 image has pixels only in the first pass,
    // and a single column or row empties every pass that starts past it.
    const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {1, 17}, {17, 1}, {2, 3}};
    for (Format format : kFormats) {
        for (auto [width, height] : sizes) {
            for (uint8_t interlace : {0, 1}) {
                SCOPED_TRACE(FormatName(format) + " " + std::to_string(width) + "x" +
                             std::to_string(height) + " interlace " + std::to_string(interlace));
                auto image = MakeImage(width, height, format, interlace);
                image->FilterSet = 0x1F;
                ExpectLibpngDecodes(WriteBytes(*image), *image);
            }
        }
    }
}

TEST(WriterRoundTripTest, MissingLowBytesAndAlphaAreWrittenAsZeroAndOpaque)
{
    auto image = MakeImage(5, 4, {6, 16});
    TChunkIHDR& header = image->HeaderChunk();
    // Frees the low-byte and alpha planes and nulls the pointers so the image no longer holds
    // them; the writer must then write low bytes as 0 and alpha as 0xFFFF.
    std::free(header.ExtraPlane);
    std::free(header.AlphaPlane);
    header.ExtraPlane = nullptr;
    header.AlphaPlane = nullptr;

    const LibpngImage decoded = DecodeWithLibpng(WriteBytes(*image));
    ASSERT_TRUE(decoded.ok) << decoded.error;
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 5; ++x) {
            // Only the low byte of each colour sample is checked, as the high bytes still come
            // from the remaining planes.
            for (int channel = 0; channel < 3; ++channel)
                EXPECT_EQ(decoded.Sample(x, y, channel) & 0xFF, 0);
            EXPECT_EQ(decoded.Sample(x, y, 3), 0xFFFF);
        }
    }
}

// --- filter types --------------------------------------------------------------

TEST(WriterFilterTest, DefaultSettingsFilterEveryScanlineWithSub)
{
    for (uint8_t interlace : {0, 1}) {
        auto image = MakeImage(13, 11, {6, 8}, interlace);
        // The interlaced count follows from the Adam7 passes of a 13x11 image; without interlacing
        // there is one scanline per row.
        const std::vector<uint8_t> types = FilterTypes(WriteBytes(*image), *image);
        EXPECT_EQ(types.size(), interlace == 0 ? 11u : 22u);  // pass rows 2+2+1+3+3+6+5
        EXPECT_EQ(types, std::vector<uint8_t>(types.size(), 1));
    }
}

TEST(WriterFilterTest, NoneAloneLeavesEveryScanlineUnfiltered)
{
    auto image = MakeImage(13, 11, {2, 16}, 1);
    // pfNone alone on a 16-bit interlaced image must leave every scanline with filter type 0 in
    // every pass.
    image->FilterSet = pfNone;
    const std::vector<uint8_t> types = FilterTypes(WriteBytes(*image), *image);
    EXPECT_EQ(types, std::vector<uint8_t>(types.size(), 0));
}

// --- IDAT chunks ------------------------------------------------------------------

std::vector<size_t> IdatLengths(const Bytes& png)
{
    std::vector<size_t> lengths;
    for (const auto& chunk : IdatChunks(png)) {
        // Each chunk's CRC is checked while its data length is collected.
        EXPECT_TRUE(chunk.crcOk);
        lengths.push_back(chunk.data.size());
    }
    return lengths;
}

std::unique_ptr<TPNGObject> StoredImage(int32_t width)
{
    auto image = MakeImage(width, 2, {0, 8});
    // Level 0 stores the data without compression, so the stream length depends only on the width
    // and not on the noise.
    image->DeflateLevel = 0;
    return image;
}

// Stored deflate blocks make the stream of two grey rows grow by two bytes
// with each pixel of width, so some width gives exactly two full chunks.
TEST(WriterIdatTest, StreamOfTwiceTheLimitGivesTwoFullChunks)
{
    // The chunk size the expectations below require of the writer's default split.
    const size_t limit = 65535;
    int32_t width = 0;
    // Takes the first width in the range whose stream totals exactly two limits; each added pixel
    // adds one byte to each of the two rows.
    for (int32_t w = 65400; w < 65535 && width == 0; ++w) {
        size_t total = 0;
        for (size_t length : IdatLengths(WriteBytes(*StoredImage(w)))) total += length;
        if (total == 2 * limit) width = w;
    }
    ASSERT_NE(width, 0) << "no width gives a stream of exactly twice the limit";

    EXPECT_EQ(IdatLengths(WriteBytes(*StoredImage(width))), (std::vector<size_t>{limit, limit}));
    // One more pixel adds two bytes, which spill into a third chunk of length 2.
    EXPECT_EQ(IdatLengths(WriteBytes(*StoredImage(width + 1))),
              (std::vector<size_t>{limit, limit, 2}));
}

TEST(WriterIdatTest, EveryChunkButTheLastCarriesTheLimit)
{
    auto image = MakeImage(300, 300, {6, 8});
    // 300×300 RGBA noise gives about 360000 bytes of scanlines, more than enough for three chunks
    // at this limit.
    image->SetIdatLimit(70000);
    const auto lengths = IdatLengths(WriteBytes(*image));
    ASSERT_GE(lengths.size(), 3u);
    for (size_t i = 0; i + 1 < lengths.size(); ++i) EXPECT_EQ(lengths[i], 70000u);
    EXPECT_GE(lengths.back(), 1u);
    // The last chunk holds the remainder: not empty and not above the limit.
    EXPECT_LE(lengths.back(), 70000u);
}

TEST(WriterIdatTest, UnknownInterlaceModeWritesNoImageData)
{
    auto image = MakeImage(8, 8, {2, 8});
    // Mode 2 is neither plain nor Adam7; the file is still produced but carries no IDAT.
    image->InterlaceMode = 2;
    EXPECT_TRUE(IdatChunks(WriteBytes(*image)).empty());
}

TEST(WriterIdatTest, SameImageWrittenTwiceGivesSameBytes)
{
    auto image = MakeImage(40, 30, {6, 16}, 1);
    // Adam7, 16 bits and all filter types together; equal bytes show that no state from one write
    // changes the next.
    image->FilterSet = 0x1F;
    EXPECT_EQ(WriteBytes(*image), WriteBytes(*image));
}

TEST(WriterIdatTest, EveryStandardLevelGivesAStreamLibpngDecodes)
{
    auto image = MakeImage(40, 30, {6, 8});
    for (uint8_t level = 0; level <= 9; ++level) {
        SCOPED_TRACE(int{level});
        // The same image is written at each level in turn, so each level change takes effect
        // between writes.
        image->DeflateLevel = level;
        ExpectLibpngDecodes(WriteBytes(*image), *image);
    }
}

// zlib knows levels 0 to 9; a larger setting compresses at the strongest.
TEST(WriterIdatTest, DeflateLevelAboveNineCompressesAtNine)
{
    auto image = MakeImage(64, 64, {2, 8});
    image->DeflateLevel = 9;
    const Bytes atNine = WriteBytes(*image);
    // 200 lies beyond zlib's range; identical bytes show it is written as level 9.
    image->DeflateLevel = 200;
    EXPECT_EQ(WriteBytes(*image), atNine);
}

// --- images the writer cannot encode ---------------------------------------------

TEST(WriterErrorTest, HeadersThatDoNotDescribeThePlanesAreRefused)
{
    struct Case {
        const char* name;
        Format format;
        int32_t width;
        // Applied to the header after MakeImage built matching planes, so the header no longer
        // describes them; width 0 leaves no planes at all.
        void (*change)(TChunkIHDR&);
    };
    const Case cases[] = {
        {"format without packer", {2, 4}, 4, [](TChunkIHDR&) {}},
        {"no planes", {2, 8}, 0, [](TChunkIHDR&) {}},
        {"colour type changed", {0, 8}, 4, [](TChunkIHDR& h) { h.ColorType = 2; }},
        {"width grown", {6, 8}, 4, [](TChunkIHDR& h) { h.Width = 400; }},
        {"bit depth changed", {0, 1}, 4, [](TChunkIHDR& h) { h.BitDepth = 8; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = MakeImage(c.width, 4, c.format);
        c.change(image->HeaderChunk());
        TMemoryStream stream;
        EXPECT_THROW(image->WriteToStream(stream), EPngError);
    }
}

TEST(WriterErrorTest, TwoBitImageDataWrittenWithoutItsHeaderIsRefused)
{
    // Only the header widens bit depth 2 to 4; the image data alone cannot
    // encode it.
    const int liveObjects = GdiLiveObjectCount();
    for (const Format format : {Format{0, 2}, Format{3, 2}}) {
        SCOPED_TRACE(FormatName(format));
        auto image = MakeImage(5, 3, format);
        // The IDAT chunk is written directly, without the header, which alone widens bit depth 2
        // to 4; this is refused in both interlace modes.
        auto* imageData = image->ChunkList().FindChunk<TChunkIDAT>();
        for (uint8_t interlace : {0, 1}) {
            image->InterlaceMode = interlace;
            TMemoryStream stream;
            EXPECT_THROW(imageData->WriteChunk(stream), EPngError);
        }
        // Back in plain mode the whole image is written through its header and decodes as
        // expected.
        image->InterlaceMode = 0;
        ExpectLibpngDecodes(WriteBytes(*image), *image);
    }
    EXPECT_EQ(GdiLiveObjectCount(), liveObjects);
}

TEST(WriterErrorTest, ImageStaysWritableAfterARefusal)
{
    auto image = MakeImage(6, 5, {0, 8});
    TChunkIHDR& header = image->HeaderChunk();
    // Colour type 6 does not match the grey planes, so the write is refused; restoring it must
    // make the image writable again.
    header.ColorType = 6;
    TMemoryStream stream;
    EXPECT_THROW(image->WriteToStream(stream), EPngError);
    header.ColorType = 0;
    ExpectLibpngDecodes(WriteBytes(*image), *image);
}

// Takes a number of bytes, then fails like a full disk.
class FailingStream : public TMemoryStream {
public:
    explicit FailingStream(int64_t room) : room_(room) {}
    int64_t Write(const void* buffer, int64_t count) override
    {
        // A write larger than the remaining room throws before any of it is stored, like a disk
        // that fills up.
        if (count > room_) throw EWriteError("disk full");
        room_ -= count;
        return TMemoryStream::Write(buffer, count);
    }

private:
    int64_t room_;
};

TEST(WriterErrorTest, StreamFailureInsideTheImageDataLeavesTheImageWritable)
{
    // At least three IDAT chunks make a failure at half the file size land inside the image data.
    auto image = MakeImage(200, 200, {6, 8});
    const Bytes expected = WriteBytes(*image);
    ASSERT_GT(IdatChunks(expected).size(), 2u);
    FailingStream stream(static_cast<int64_t>(expected.size() / 2));
    EXPECT_THROW(image->WriteToStream(stream), EWriteError);
    // After the failure a fresh write must give exactly the bytes of the first one.
    EXPECT_EQ(WriteBytes(*image), expected);
}

}  // namespace
}  // namespace draxl::test
