// The optimising writer: the same samples and chunks as a plain write in every
// format, with or without interlacing, the same bytes on every run whatever
// the cores, never larger image data than the plain write's, at the maximum
// effort never larger than without it, and the input's own image data kept
// only where it is smaller and decodes to the same scanlines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "LibpngOracle.h"
#include "WriterFixtures.h"
#include "png/StoredImageData.h"
#include "png/codec/Zlib.h"
#include "support/ImageHelpers.h"

namespace draxl::test {
namespace {

namespace fs = std::filesystem;

// Runs the optimised writer into a memory stream and returns its bytes; with no options and no
// progress callback unless they are given.
Bytes WriteOptimizedBytes(TPNGObject& image, const OptimizeOptions& options = {},
                          const OptimizeProgress& progress = {})
{
    TMemoryStream stream;
    WriteOptimized(image, stream, options, progress);
    return stream.Bytes();
}

// Every chunk but the image data, in order.
std::vector<ParsedChunk> OtherChunks(const Bytes& png)
{
    std::vector<ParsedChunk> chunks = ParseChunks(png);
    std::erase_if(chunks, [](const ParsedChunk& chunk) { return chunk.type == "IDAT"; });
    return chunks;
}

// Sums IDAT payloads only, so lengths, types, CRCs and the number of IDAT chunks do not count.
size_t ImageDataBytes(const Bytes& png)
{
    size_t total = 0;
    for (const ParsedChunk& chunk : ParseChunks(png))
        if (chunk.type == "IDAT") total += chunk.data.size();
    return total;
}

// Both files must list the same chunk types in the same order, with equal bodies everywhere except
// IHDR, whose interlace method may differ.
void ExpectSameChunks(const Bytes& optimized, const Bytes& plain)
{
    const auto mine = OtherChunks(optimized), theirs = OtherChunks(plain);
    // Stops on a count mismatch before indexing both vectors.
    ASSERT_EQ(mine.size(), theirs.size());
    for (size_t i = 0; i < mine.size(); ++i) {
        EXPECT_EQ(mine[i].type, theirs[i].type);
        if (mine[i].type != "IHDR") {
            EXPECT_EQ(mine[i].data, theirs[i].data) << mine[i].type;
        }
    }
}

// Noise rows between smooth ones, so that different filters win on
// different rows.
void MakeRowsVary(TPNGObject& image)
{
    const TChunkIHDR& header = image.HeaderChunk();
    // Even rows are overwritten with the ramp i × (y + 1), wrapping mod 256, across RowStride
    // bytes; odd rows keep what MakeImage gave them.
    for (int32_t y = 0; y < header.Height; y += 2) {
        uint8_t* row = image.ImageRow(y);
        for (int32_t i = 0; i < header.RowStride; ++i) row[i] = uint8_t(i * (y + 1));
    }
}

TEST(OptimizedWriteTest, EveryFormatKeepsItsSamplesWithAndWithoutInterlacing)
{
    // Every kFormats entry at both interlace settings, each written as read and also without
    // interlacing; keepFormat stops reductions, so samples compare directly with ExpectedSamples.
    for (Format format : kFormats) {
        for (uint8_t interlace : {0, 1}) {
            for (bool noInterlace : {false, true}) {
                SCOPED_TRACE(FormatName(format) + " interlace " + std::to_string(interlace) +
                             (noInterlace ? " written without" : ""));
                auto image = MakeImage(45, 21, format, interlace);
                MakeRowsVary(*image);
                image->DeflateLevel = 9;  // as the tool saves
                const Bytes plain = WriteBytes(*image);
                const Bytes optimized =
                    WriteOptimizedBytes(*image, {.noInterlace = noInterlace, .keepFormat = true});
                // Writing without interlacing must leave the image's own InterlaceMode unchanged.
                EXPECT_EQ(image->InterlaceMode, interlace);
                const LibpngImage decoded = DecodeWithLibpng(optimized);
                ASSERT_TRUE(decoded.ok) << decoded.error;
                EXPECT_EQ(decoded.interlace, noInterlace ? 0 : interlace);
                EXPECT_EQ(decoded.samples, ExpectedSamples(*image));
                // The size bound is checked only against a plain write with the same interlacing.
                if (!noInterlace) {
                    EXPECT_LE(ImageDataBytes(optimized), ImageDataBytes(plain));
                }
                ExpectSameChunks(optimized, plain);
                // The project's own reader must also recover the samples.
                TPNGObject reread;
                ReadBytes(reread, optimized);
                EXPECT_EQ(ExpectedSamples(reread), ExpectedSamples(*image));
            }
        }
    }
}

// A photograph-like image: smooth shading with a little sparse noise.
std::unique_ptr<TPNGObject> MakeShadedImage(int32_t width, int32_t height)
{
    // Colour values i / 3 + y wrap mod 256; seed >> 28 is zero about once in sixteen draws and
    // adds 1 there; alpha drops by 1 every four rows, from 255 at row 0 to 206 at row 199.
    auto image = MakeImage(width, height, {6, 8}, 0);
    const TChunkIHDR& header = image->HeaderChunk();
    uint32_t seed = 7;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = image->ImageRow(y);
        for (int32_t i = 0; i < header.RowStride; ++i) {
            seed = seed * 1664525u + 1013904223u;
            row[i] = uint8_t(i / 3 + y + (seed >> 28 == 0));
        }
        std::fill_n(image->AlphaRow(y), width, uint8_t(255 - y / 4));
    }
    return image;
}

TEST(OptimizedWriteTest, ShadedImagesGetSmallerImageData)
{
    auto image = MakeShadedImage(300, 200);
    const size_t plain = ImageDataBytes(WriteBytes(*image));
    // At least 5% fewer IDAT bytes: a plain 10000 must drop below 9500, with the integer division
    // rounding the bound down.
    EXPECT_LT(ImageDataBytes(WriteOptimizedBytes(*image)), plain * 95 / 100);
}

TEST(OptimizedWriteTest, BytesDoNotDependOnTheRunOrTheCores)
{
    auto image = MakeImage(300, 200, {6, 8}, 0);
    MakeRowsVary(*image);
    // One thread twice, four threads and the default count must all produce the same bytes.
    const Bytes first = WriteOptimizedBytes(*image, {.threads = 1});
    EXPECT_EQ(WriteOptimizedBytes(*image, {.threads = 1}), first);
    EXPECT_EQ(WriteOptimizedBytes(*image, {.threads = 4}), first);
    EXPECT_EQ(WriteOptimizedBytes(*image), first);
}

// Image data of a megabyte or more is compressed in pieces on several cores.
TEST(OptimizedWriteTest, LargeImagesReadBackAndDoNotDependOnTheCores)
{
    // Raw RGBA sizes of 1200 × 1000 × 4 and 600 × 500 × 8 bytes are both past a megabyte.
    std::unique_ptr<TPNGObject> images[] = {MakeShadedImage(1200, 1000),
                                            MakeImage(600, 500, {6, 16}, 0)};
    MakeRowsVary(*images[1]);
    for (auto& image : images) {
        // Traced by bit depth, 8 or 16, to tell the two images apart.
        SCOPED_TRACE(int(image->HeaderChunk().BitDepth));
        const Bytes first = WriteOptimizedBytes(*image, {.threads = 1});
        EXPECT_EQ(WriteOptimizedBytes(*image, {.threads = 3}), first);
        const LibpngImage decoded = DecodeWithLibpng(first);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        EXPECT_EQ(decoded.samples, ExpectedSamples(*image));
    }
}

// At the maximum effort, a small image (streams side by side) and one past
// the small size (a stream in pieces).
TEST(OptimizedWriteTest, MaxEffortReadsBackAndIsNeverLargerThanNormal)
{
    // A 60 × 40 shaded RGBA image, a 60 × 40 interlaced 4-bit palette image, and a 700 × 200 RGBA
    // image past the small size.
    std::unique_ptr<TPNGObject> images[] = {MakeShadedImage(60, 40), MakeImage(60, 40, {3, 4}, 1),
                                            MakeImage(700, 200, {6, 8}, 0)};
    MakeRowsVary(*images[1]);
    MakeRowsVary(*images[2]);
    for (auto& image : images) {
        SCOPED_TRACE(image->HeaderChunk().Width);
        const Bytes normal = WriteOptimizedBytes(*image);
        const Bytes max = WriteOptimizedBytes(*image, {.effort = OptimizeEffort::Max});
        EXPECT_LE(max.size(), normal.size());
        // Max effort must also give the same bytes with one thread.
        EXPECT_EQ(WriteOptimizedBytes(*image, {.threads = 1, .effort = OptimizeEffort::Max}), max);
        const LibpngImage decoded = DecodeWithLibpng(max);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        EXPECT_EQ(decoded.samples, ExpectedSamples(*image));
        // Max effort changes no chunk other than the image data.
        ExpectSameChunks(max, normal);
    }
}

// The image data of an image's own file, as ReadStoredImageData finds it.
StoredImageData StoredOf(const Bytes& png)
{
    TMemoryStream stream(png);
    // No size limit; a failed read fails the test and yields a default StoredImageData.
    auto stored = ReadStoredImageData(stream, SIZE_MAX);
    EXPECT_TRUE(stored.has_value());
    return stored.value_or(StoredImageData{});
}

// An input whose image data is smaller than the writer makes at its normal
// effort: the maximum effort's, made once as it takes long.
struct SmallInput {
    // Members initialise in declaration order, so file is made from image and stored from file.
    std::unique_ptr<TPNGObject> image = MakeShadedImage(40, 30);
    Bytes file = MaxEffortFile(*image);
    StoredImageData stored = StoredOf(file);

    static const Bytes& MaxEffortFile(TPNGObject& image)
    {
        // Filled on the first call only, so every SmallInput shares the first instance's file;
        // MakeShadedImage(40, 30) always draws the same pixels from seed 7.
        static const Bytes file = WriteOptimizedBytes(image, {.effort = OptimizeEffort::Max});
        return file;
    }
};

TEST(OptimizedWriteTest, TheInputsSmallerImageDataIsKept)
{
    SmallInput input;
    // The max-effort file must be smaller than a normal-effort write, or keeping the input would
    // prove nothing.
    ASSERT_LT(input.file.size(), WriteOptimizedBytes(*input.image).size());
    TMemoryStream out;
    const OptimizeResult result = WriteOptimized(*input.image, out, {.original = &input.stored});
    // The output must be the input file byte for byte, reported as the "input" strategy.
    EXPECT_EQ(out.Bytes(), input.file);
    EXPECT_EQ(result.strategy, "input");
}

// Stored data that is not this image's, or not what the writer would write,
// is never kept, however small.
TEST(OptimizedWriteTest, ImageDataOfOtherScanlinesIsNotKept)
{
    // Each case edits the image or the stored data so the stored stream no longer matches what
    // would be written; the output must then equal a write made without the original.
    const struct {
        const char* name;
        void (*change)(TPNGObject& image, StoredImageData& stored);
        OptimizeOptions options;
    } cases[] = {
        {"a pixel changed",
         [](TPNGObject& image, StoredImageData&) { image.ImageRow(5)[7] ^= 1; },
         {}},
        {"written without interlacing",
         [](TPNGObject& image, StoredImageData& stored) {
             // Image and stored data agree on interlacing, but noInterlace asks for a file without
             // it, which the stored stream is not.
             image.InterlaceMode = 1;
             stored.interlace = 1;
         },
         {.noInterlace = true}},
        {"another width", [](TPNGObject&, StoredImageData& stored) { stored.width += 1; }, {}},
        {"a damaged stream",
         [](TPNGObject&, StoredImageData& stored) {
             // Flips bits in the middle of the compressed stream.
             stored.stream[stored.stream.size() / 2] ^= 0x5A;
         },
         {}},
        {"a stream cut short",
         [](TPNGObject&, StoredImageData& stored) { stored.stream.resize(20); },
         {}},
        {"an unknown filter type",
         [](TPNGObject&, StoredImageData& stored) {
             // Inflates to the filtered scanlines, sets the first row's filter byte to 5, outside
             // PNG's filter types 0 to 4, and deflates again so the zlib stream itself stays
             // valid.
             std::vector<uint8_t> filtered;
             InflateBuffer(stored.stream.data(), stored.stream.size(), filtered);
             filtered[0] = 5;
             const DeflatedBuffer again = DeflateWholeStrong(filtered.data(), filtered.size(), 12);
             stored.stream.assign(again.bytes.get(), again.bytes.get() + again.size);
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmallInput input;
        c.change(*input.image, input.stored);
        // Copied so the reference write below runs without the original.
        OptimizeOptions options = c.options;
        const Bytes made = WriteOptimizedBytes(*input.image, options);
        options.original = &input.stored;
        TMemoryStream out;
        // The strategy must not be "input", and the bytes must match the reference write.
        EXPECT_NE(WriteOptimized(*input.image, out, options).strategy, "input");
        EXPECT_EQ(out.Bytes(), made);
    }
}

TEST(OptimizedWriteTest, StoredImageDataIsTheRunOfImageDataChunks)
{
    SmallInput input;
    const Bytes& file = input.file;
    std::vector<uint8_t> joined;
    for (const ParsedChunk& chunk : ParseChunks(file))
        if (chunk.type == "IDAT") joined.insert(joined.end(), chunk.data.begin(), chunk.data.end());
    // The stored stream is the IDAT bodies joined in file order.
    EXPECT_EQ(input.stored.stream, joined);
    EXPECT_EQ(input.stored.width, 40u);
    EXPECT_EQ(input.stored.colorType, 6);

    // True when ReadStoredImageData accepts the bytes under the given limit on image data.
    const auto read = [](Bytes bytes, size_t limit = SIZE_MAX) {
        TMemoryStream stream(std::move(bytes));
        return ReadStoredImageData(stream, limit).has_value();
    };
    // Cutting 20 bytes removes the 12-byte IEND and part of what comes before it.
    EXPECT_FALSE(read(Bytes(file.begin(), file.end() - 20))) << "a file cut short";
    EXPECT_FALSE(read(Bytes(file.begin() + 1, file.end()))) << "no signature";
    // A limit one byte below the stream's size must be refused.
    EXPECT_FALSE(read(file, joined.size() - 1)) << "more image data than allowed";
    Bytes noHeader = file;
    // Offset 12 follows the 8-byte signature and IHDR's 4-byte length; a lowercase first letter
    // makes the type ancillary.
    noHeader[12] = 'i';  // the header's type: an unknown chunk
    EXPECT_FALSE(read(noHeader)) << "image data before a header";
}

TEST(OptimizedWriteTest, AncillaryChunksAreWrittenAsAPlainWriteDoes)
{
    auto image = MakeImage(40, 30, {2, 8}, 0);
    auto* text = new TChunktEXt(*image);
    text->Keyword = "Comment";
    text->Text = "kept as it was";
    // IEND is taken off the end and appended again after the text chunk, so tEXt lies before IEND.
    TChunk* iend = image->ChunkList().Items(image->ChunkList().ItemCount() - 1);
    image->ChunkList().Extract(iend);
    image->ChunkList().Append(text);
    image->ChunkList().Append(iend);
    ExpectSameChunks(WriteOptimizedBytes(*image), WriteBytes(*image));
}

// Also over the several forms of an image whose reductions are weighed.
TEST(OptimizedWriteTest, ProgressRunsOnTheCallersThreadUpToTheTotal)
{
    // An interlaced RGBA image and a grey image whose rows alternate between 0 and 255.
    std::unique_ptr<TPNGObject> images[] = {MakeImage(64, 64, {6, 8}, 1),
                                            MakeImage(64, 64, {0, 8}, 0)};
    // Only black and white, so this image has reductions to weigh.
    for (int32_t y = 0; y < 64; ++y) std::fill_n(images[1]->ImageRow(y), 64, uint8_t(y % 2 * 255));
    for (auto& image : images) {
        const auto caller = std::this_thread::get_id();
        int32_t last = 0, total = 0;
        // With two threads, the callback must still run on this thread and count up by one per
        // call.
        WriteOptimizedBytes(*image, {.threads = 2}, [&](int32_t done, int32_t all) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            EXPECT_EQ(done, last + 1);
            last = done;
            total = all;
        });
        // Both images must report more than one step, ending at the total.
        EXPECT_GT(total, 1);
        EXPECT_EQ(last, total);
    }
}

TEST(OptimizedWriteTest, AnImageWithoutHeaderFailsAsAPlainWriteDoes)
{
    TPNGObject image;
    // The chunk list has IDAT but no IHDR; both writers must throw EInvalidCast.
    image.ChunkList().Append(new TChunkIDAT(image));
    EXPECT_THROW(WriteBytes(image), EInvalidCast);
    TMemoryStream stream;
    EXPECT_THROW(WriteOptimized(image, stream), EInvalidCast);
}

class OptimizedSuiteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The suite is found through DRAXL_PNGSUITE; without it the tests skip rather than fail.
        const char* folder = std::getenv("DRAXL_PNGSUITE");
        if (folder == nullptr || !fs::is_directory(folder))
            GTEST_SKIP() << "DRAXL_PNGSUITE does not name the PNG test suite folder; "
                            "optimised writes of the suite were not checked";
        folder_ = folder;
    }
    fs::path folder_;
};

// What the plain write of a file holds, the optimised one holds too, in no
// more bytes: libpng decodes both to the same samples, in the same format
// unless it is reduced.
TEST_F(OptimizedSuiteTest, EveryValidFileKeepsThePlainWritesSamples)
{
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(folder_)) {
        const std::string name = entry.path().filename().string();
        // Only .png files are read; names starting with 'x' are skipped, as the suite's invalid
        // files.
        if (entry.path().extension() != ".png" || name[0] == 'x') continue;
        SCOPED_TRACE(name);
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes file{std::istreambuf_iterator<char>(in), {}};
        TPNGObject image;
        image.ExactSamples = true;
        ReadBytes(image, file);
        image.DeflateLevel = 9;  // as the tool saves
        const Bytes plainFile = WriteBytes(image);
        const LibpngImage plain = DecodeWithLibpng(plainFile);
        const LibpngImage plainPixels = DecodeRgba16WithLibpng(plainFile);
        ASSERT_TRUE(plainPixels.ok) << plainPixels.error;
        // Each file is written with its interlacing and also without it.
        for (bool noInterlace : {false, true}) {
            const Bytes optimizedFile =
                WriteOptimizedBytes(image, {.noInterlace = noInterlace, .keepFormat = true});
            if (!noInterlace) {
                EXPECT_LE(ImageDataBytes(optimizedFile), ImageDataBytes(plainFile));
            }
            const LibpngImage optimized = DecodeWithLibpng(optimizedFile);
            ASSERT_TRUE(optimized.ok) << optimized.error;
            // With keepFormat, libpng must see the same depth, type and raw samples as in the
            // plain write.
            EXPECT_EQ(optimized.bitDepth, plain.bitDepth);
            EXPECT_EQ(optimized.colorType, plain.colorType);
            EXPECT_EQ(optimized.samples, plain.samples);
            // Reduced, the file holds the same pixels and, small as the
            // suite's images are, is never larger than in its own format.
            const Bytes reducedFile = WriteOptimizedBytes(image, {.noInterlace = noInterlace});
            // The whole reduced file, not only its image data, must be no larger.
            EXPECT_LE(reducedFile.size(), optimizedFile.size());
            const LibpngImage reduced = DecodeRgba16WithLibpng(reducedFile);
            ASSERT_TRUE(reduced.ok) << reduced.error;
            EXPECT_TRUE(reduced.samples == plainPixels.samples);
        }
        ++checked;
    }
    // More than 100 files must be checked, so a folder holding little of the suite fails.
    EXPECT_GT(checked, 100);
}

}  // namespace
}  // namespace draxl::test
