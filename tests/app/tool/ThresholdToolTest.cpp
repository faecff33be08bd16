// The threshold on every kind of image, and what opening and saving do.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <functional>

#include "app/tool/ImageFiles.h"
#include "app/tool/MemoryBudget.h"
#include "app/tool/ThresholdEffect.h"
#include "app/tool/ThresholdTool.h"
#include "app/tool/ToolLimits.h"
#include "app/tool/ToolTestFiles.h"

namespace draxl::test {
namespace {

// Filled in by ReadSaved from a file the tool wrote; the tests compare samples against expected
// bytes, filters against the writer's choice, and colour type and interlacing against the
// source's.
struct SavedImage {
    uint8_t colorType = 0;
    uint8_t interlace = 0;
    Bytes filters;  // filter type of each row
    Bytes samples;  // the unfiltered rows, one after the other
};

// Undoes the filters a writer restricted to None and Sub can choose.
void Unfilter(uint8_t filter, uint8_t* row, size_t rowBytes, size_t pixelBytes)
{
    // The writer under test only chooses None (0) or Sub (1), so any other filter type fails the
    // test, since this helper cannot undo Up, Average or Paeth.
    ASSERT_LE(filter, 1) << "unexpected filter type";
    // Sub adds the byte one pixel to the left, left to right so each sum uses the already restored
    // byte; the first pixel has no left neighbour. With 4-byte pixels, {10,20,30,40,5,5,5,5}
    // becomes {10,20,30,40,15,25,35,45}.
    if (filter == 1)
        for (size_t i = pixelBytes; i < rowBytes; ++i) row[i] += row[i - pixelBytes];
}

// The samples of a non-interlaced PNG file's image data.
SavedImage ReadSaved(const std::string& path)
{
    SavedImage saved;
    Bytes compressed;
    uint32_t width = 0, height = 0;
    uint8_t depth = 0;
    for (const ParsedChunk& chunk : ParseChunks(ReadFile(path))) {
        if (chunk.type == "IHDR") {
            // Only the low two bytes of the big-endian width and height are read, which holds for
            // images up to 65535 wide and high, as every image these tests save is.
            width = (uint32_t{chunk.data[2]} << 8) | chunk.data[3];
            height = (uint32_t{chunk.data[6]} << 8) | chunk.data[7];
            // IHDR layout: width 0 to 3, height 4 to 7, then bit depth, colour type, compression,
            // filter and interlace at byte 12.
            depth = chunk.data[8];
            saved.colorType = chunk.data[9];
            saved.interlace = chunk.data[12];
        }
        // The zlib stream may be split over several IDAT chunks, so all their data is joined
        // before inflating.
        if (chunk.type == "IDAT")
            compressed.insert(compressed.end(), chunk.data.begin(), chunk.data.end());
    }
    const auto rowBytes = size_t(RawRowBytes(int32_t(width), saved.colorType, depth));
    // Below 8 bits a pixel is less than a byte and rowBytes / width can be 0 (a 5-pixel 1-bit row
    // is 1 byte), so the Sub distance is held at 1; for 2-pixel 16-bit RGBA it is 16 / 2 = 8.
    const size_t pixelBytes = std::max<size_t>(1, rowBytes / width);
    // Each stored row starts with its filter byte, hence the extra byte per row; this layout only
    // holds for non-interlaced data.
    Bytes raw(height * (rowBytes + 1));
    // uncompress takes the buffer's size in and writes back how many bytes it produced.
    uLongf size = raw.size();
    EXPECT_EQ(uncompress(raw.data(), &size, compressed.data(), compressed.size()), Z_OK);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = raw.data() + y * (rowBytes + 1);
        saved.filters.push_back(row[0]);
        Unfilter(row[0], row + 1, rowBytes, pixelBytes);
        saved.samples.insert(saved.samples.end(), row + 1, row + 1 + rowBytes);
    }
    return saved;
}

// Returns the data of the first chunk of that type, or empty bytes when there is none.
Bytes ChunkData(const std::string& path, const std::string& type)
{
    for (const ParsedChunk& chunk : ParseChunks(ReadFile(path)))
        if (chunk.type == type) return chunk.data;
    return {};
}

// The colour bytes of pixel x in row 0 of an RGB image's colour plane.
Bytes ColourAt(const TPNGObject& image, int32_t x)
{
    // The colour plane holds each pixel's bytes in blue, green, red order, so a file pixel (11,
    // 22, 33) reads back here as {33, 22, 11}.
    const uint8_t* row = image.ImageRow(0);
    return Bytes(row + 3 * x, row + 3 * x + 3);
}

TEST(Threshold, BlackensExactlyThePixelsWhoseAlphaIsBelowItAndKeepsAlpha)
{
    // Alphas on either side of the thresholds tried: 99 and 100 around 100 and 101, 254 and 255
    // around 255.
    const Bytes alphas = {0, 99, 100, 254, 255};
    Bytes row = {0};
    for (uint8_t alpha : alphas) row.insert(row.end(), {11, 22, 33, alpha});
    TPNGObject source, working;
    ReadBytes(source, MakePng(5, 1, 8, 6, row));
    // Each run starts from the source, so the earlier thresholds leave no trace.
    for (int32_t threshold : {255, 0, 100, 101, 300, -1}) {
        ApplyThreshold(source, working, threshold);
        // Thresholds outside 0 to 255 are expected to act as the nearest end: 300 as 255, -1 as 0,
        // which blackens nothing.
        const int32_t level = std::clamp(threshold, 0, 255);
        for (int32_t x = 0; x < 5; ++x) {
            const Bytes expected = alphas[x] < level ? Bytes{0, 0, 0} : Bytes{33, 22, 11};
            EXPECT_EQ(ColourAt(working, x), expected) << "threshold " << threshold << ", x " << x;
            // Only colour changes; the alpha plane keeps every value, and the source stays as
            // read.
            EXPECT_EQ(working.AlphaRow(0)[x], alphas[x]);
            EXPECT_EQ(ColourAt(source, x), (Bytes{33, 22, 11}));
        }
    }
}

// Bleeding needs buffers beside the window's images: an image whose planes
// pass the limit for them is left as opened, and says so, while one within it
// bleeds.
TEST(Threshold, BleedingBeyondItsMemoryLeavesTheImageAsOpened)
{
    // Pixel 0 is (10, 20, 30) opaque, pixel 1 is (40, 50, 60) with alpha 0, so at 128 only pixel 1
    // is hidden and bleeding fills it from pixel 0.
    Bytes row = {0, 10, 20, 30, 255, 40, 50, 60, 0};
    TPNGObject source, working;
    ReadBytes(source, MakePng(2, 1, 8, 6, row));
    const CleanupOptions bleed{HiddenFill::Bleed};
    const uint64_t planes = source.HeaderChunk().PlaneBytesNeeded();

    // A limit one byte below the planes' size is refused.
    const CleanupResult refused = ApplyThreshold(source, working, 128, bleed, planes - 1);
    EXPECT_EQ(refused.status, CleanupStatus::BleedTooLarge);
    // Reported as 2 for this two-pixel image.
    EXPECT_EQ(refused.pixels, 2u);
    // Blue-green-red order of the file's (40, 50, 60), as opened.
    EXPECT_EQ(ColourAt(working, 1), (Bytes{60, 50, 40}));  // neither bled nor blackened

    // A limit equal to the planes' size is enough, so the limit is inclusive; the hidden pixel
    // takes pixel 0's colour, (10, 20, 30) stored as {30, 20, 10}.
    const CleanupResult bled = ApplyThreshold(source, working, 128, bleed, planes);
    EXPECT_EQ(bled.status, CleanupStatus::Applied);
    EXPECT_EQ(ColourAt(working, 1), (Bytes{30, 20, 10}));
}

// Rows wider than the blocks the pass tests at once: blocks that all stay,
// all go, or are mixed, and a tail shorter than a block.
TEST(Threshold, WideRowsMatchThePerPixelRule)
{
    constexpr int32_t kWidth = 40;
    // One alpha rule per row: a ramp whose every pixel goes at high thresholds, all zero, and
    // mixed.
    const std::vector<std::function<uint8_t(int32_t)>> alphaRows = {
        [](int32_t x) { return uint8_t(x * 6); },
        [](int32_t) { return uint8_t{0}; },
        [](int32_t x) {
            // 16 opaque pixels, then 128 to 248 in steps of 8 (at threshold 128 the first of
            // these, 128, stays), then a tail of 3s.
            return uint8_t(x < 16 ? 255 : x < 32 ? x * 8 : 3);
        },
    };
    for (uint8_t colorType : {uint8_t{6}, uint8_t{4}}) {
        // Colour samples per pixel: three for RGBA, one for grey with alpha.
        const int samples = colorType == 6 ? 3 : 1;
        Bytes rows;
        for (const auto& alphaAt : alphaRows) {
            rows.push_back(0);
            for (int32_t x = 0; x < kWidth; ++x) {
                // Colour values x + 1 are never 0, so a blackened sample cannot be mistaken for a
                // kept one.
                for (int sample = 0; sample < samples; ++sample) rows.push_back(uint8_t(x + 1));
                rows.push_back(alphaAt(x));
            }
        }
        TPNGObject source, working;
        ReadBytes(source, MakePng(kWidth, 3, 8, colorType, rows));
        for (int32_t threshold : {0, 1, 128, 255}) {
            ApplyThreshold(source, working, threshold);
            for (int32_t y = 0; y < 3; ++y)
                for (int32_t x = 0; x < kWidth; ++x) {
                    const bool black = alphaRows[y](x) < threshold;
                    for (int sample = 0; sample < samples; ++sample)
                        ASSERT_EQ(working.ImageRow(y)[samples * x + sample], black ? 0 : x + 1)
                            << "type " << int(colorType) << ", threshold " << threshold << ", ("
                            << x << ", " << y << ")";
                }
        }
    }
}

struct FormatCase {
    const char* name;
    uint8_t bitDepth;
    uint8_t colorType;
    Bytes transparency;  // tRNS data, none when empty
    // Two pixels, the first with alpha below 128. The alpha plane keeps 8 bits,
    // so 16-bit alpha is given with equal bytes.
    Bytes pixels;
    Bytes expected;  // the same after threshold 128
    // What EffectOf should report for the opened source.
    ThresholdEffect effect;
};

// GoogleTest prints a parameter through this, so failures name the case rather than dumping its
// bytes.
void PrintTo(const FormatCase& c, std::ostream* out)
{
    *out << c.name;
}

class ThresholdFormats : public ::testing::TestWithParam<FormatCase> {};

// Builds a 2 x 1 image of the case's format, adding tRNS only when the case has one.
TEST_P(ThresholdFormats, SavedFileHoldsTheBlackenedSamples)
{
    const FormatCase& c = GetParam();
    PngBuilder builder;
    builder.Signature().Ihdr(2, 1, c.bitDepth, c.colorType);
    if (!c.transparency.empty()) builder.Chunk("tRNS", c.transparency);
    Bytes row = {0};
    row.insert(row.end(), c.pixels.begin(), c.pixels.end());
    builder.Idat(row).Iend();
    TPNGObject source, working;
    ReadBytes(source, builder.Data());
    EXPECT_EQ(EffectOf(source), c.effect);

    TempFolder folder;
    ApplyThreshold(source, working, 128);
    SaveWorkingImage(working, folder / "out.png");
    // Saved without interlacing, since the source was, so ReadSaved can read it.
    const SavedImage saved = ReadSaved(folder / "out.png");
    EXPECT_EQ(saved.colorType, c.colorType);
    EXPECT_EQ(saved.samples, c.expected);
}

// In the 16-bit cases alpha 50,50 has high byte 50, below 128, and both bytes of each colour
// sample are cleared. With no alpha channel nothing changes, even when tRNS names a key colour
// that matches pixel 0. The name generator uses each case's name.
INSTANTIATE_TEST_SUITE_P(
    EveryColourType, ThresholdFormats,
    ::testing::Values(
        FormatCase{"Rgba8",
                   8,
                   6,
                   {},
                   {10, 20, 30, 50, 40, 50, 60, 200},
                   {0, 0, 0, 50, 40, 50, 60, 200},
                   ThresholdEffect::PerPixel},
        FormatCase{"Rgba16ClearsLowBytes",
                   16,
                   6,
                   {},
                   {1, 2, 3, 4, 5, 6, 50, 50, 7, 8, 9, 10, 11, 12, 200, 200},
                   {0, 0, 0, 0, 0, 0, 50, 50, 7, 8, 9, 10, 11, 12, 200, 200},
                   ThresholdEffect::PerPixel},
        FormatCase{
            "GreyAlpha8", 8, 4, {}, {90, 50, 91, 200}, {0, 50, 91, 200}, ThresholdEffect::PerPixel},
        FormatCase{"GreyAlpha16ClearsLowBytes",
                   16,
                   4,
                   {},
                   {90, 7, 50, 50, 91, 8, 200, 200},
                   {0, 0, 50, 50, 91, 8, 200, 200},
                   ThresholdEffect::PerPixel},
        FormatCase{"Rgb",
                   8,
                   2,
                   {},
                   {10, 20, 30, 40, 50, 60},
                   {10, 20, 30, 40, 50, 60},
                   ThresholdEffect::NoAlpha},
        FormatCase{"RgbKeyColour",
                   8,
                   2,
                   {0, 10, 0, 20, 0, 30},
                   {10, 20, 30, 40, 50, 60},
                   {10, 20, 30, 40, 50, 60},
                   ThresholdEffect::NoAlpha},
        FormatCase{"Grey16", 16, 0, {}, {1, 2, 3, 4}, {1, 2, 3, 4}, ThresholdEffect::NoAlpha}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Threshold, IndexedImageBlackensThePaletteEntriesBelowIt)
{
    // Three entries (1,2,3), (4,5,6), (7,8,9), but tRNS gives alphas only for the first two.
    const Bytes palette = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const Bytes alphas = {0, 200};  // the third entry is opaque
    const Bytes png = PngBuilder()
                          .Signature()
                          .Ihdr(3, 1, 8, 3)
                          .Chunk("PLTE", palette)
                          .Chunk("tRNS", alphas)
                          .Idat({0, 0, 1, 2})
                          .Iend()
                          .Data();
    TPNGObject source, working;
    ReadBytes(source, png);
    ASSERT_EQ(EffectOf(source), ThresholdEffect::PaletteEntries);

    // At 201 entry 0 (alpha 0) and entry 1 (alpha 200) are below; entry 2, opaque, stays.
    ApplyThreshold(source, working, 201);
    // The display colour table follows the blackened palette.
    const RGBQUAD& drawn = working.HeaderChunk().DibHeader.bmiColors[1];
    EXPECT_EQ(drawn.rgbRed | drawn.rgbGreen | drawn.rgbBlue, 0);
    TempFolder folder;
    SaveWorkingImage(working, folder / "out.png");
    EXPECT_EQ(ChunkData(folder / "out.png", "PLTE"), (Bytes{0, 0, 0, 0, 0, 0, 7, 8, 9}));
    EXPECT_EQ(ChunkData(folder / "out.png", "tRNS"), alphas);
    // Pixel indices are unchanged; only palette colours change.
    EXPECT_EQ(ReadSaved(folder / "out.png").samples, (Bytes{0, 1, 2}));
    // The source keeps its palette; the entry packs red in the high byte, so (1, 2, 3) is
    // 0x010203.
    EXPECT_EQ(source.ChunkList().FindChunk<TChunkPLTE>()->PaletteEntry(0), 0x010203u);
}

TEST(Threshold, OpaqueVariantSavesRgbWithoutAlpha)
{
    TPNGObject source, working;
    ReadBytes(source, TwoPixelRgba());
    ApplyThresholdOpaque(source, working, 128);
    // No alpha plane is made for the opaque variant.
    EXPECT_EQ(working.AlphaRow(0), nullptr);
    TempFolder folder;
    SaveWorkingImage(working, folder / "out.png");
    const SavedImage saved = ReadSaved(folder / "out.png");
    EXPECT_EQ(saved.colorType, 2);
    // Pixel 0 is blackened and its alpha dropped; the file is saved as RGB, colour type 2.
    EXPECT_EQ(saved.samples, (Bytes{0, 0, 0, 40, 50, 60}));
}

TEST(Threshold, EmptySourceEmptiesTheWorkingImage)
{
    TPNGObject source, working;
    // The working image starts with content, to show it is emptied rather than left alone.
    ReadBytes(working, TwoPixelRgba());
    EXPECT_EQ(EffectOf(source), ThresholdEffect::Empty);
    ApplyThreshold(source, working, 128);
    EXPECT_TRUE(working.IsEmpty());
    ApplyThresholdOpaque(source, working, 128);
    EXPECT_TRUE(working.IsEmpty());
}

TEST(Threshold, WorksOnWhatADamagedFileLeftInTheSource)
{
    Bytes png = TwoPixelRgba();
    // IEND takes 12 bytes, so cutting 20 reaches into IDAT.
    png.erase(png.end() - 20, png.end());  // into the image data
    TempFolder folder;
    WriteFile(folder / "cut.png", png);
    TPNGObject source, working;
    EXPECT_THROW(OpenSourceImage(source, folder / "cut.png"), Exception);
    // Opening throws, yet the source keeps what was decoded, and the threshold works on it.
    ASSERT_FALSE(source.IsEmpty());
    ApplyThreshold(source, working, 255);
    EXPECT_EQ(working.Width(), 2);
}

TEST(Save, UsesTheStrongestLevelSubFilterAndTheSourceInterlacing)
{
    TPNGObject interlaced, source, working;
    // 9 x 9 RGBA: 36 bytes per row, with varied values so each stored row differs.
    ReadBytes(interlaced, MakePng(9, 9, 8, 6, [] {
                  Bytes rows;
                  for (int y = 0; y < 9; ++y) {
                      rows.push_back(0);
                      for (int i = 0; i < 36; ++i) rows.push_back(uint8_t(y * 40 + i * 7));
                  }
                  return rows;
              }()));
    // Written interlaced, then read back, so the source comes from an Adam7 file.
    interlaced.InterlaceMode = 1;
    ReadBytes(source, WriteBytes(interlaced));
    ASSERT_EQ(source.HeaderChunk().InterlaceMethod, 1);

    TempFolder folder;
    ApplyThreshold(source, working, 128);
    SaveWorkingImage(working, folder / "out.png");
    EXPECT_EQ(working.DeflateLevel, 9);
    // IHDR byte 12 is the interlace method; the save keeps the source's Adam7.
    EXPECT_EQ(ChunkData(folder / "out.png", "IHDR")[12], 1);
    TPNGObject reread;
    OpenSourceImage(reread, folder / "out.png");
    for (int32_t y = 0; y < 9; ++y) {
        // 27 colour bytes is 9 pixels of 3; alpha has one byte per pixel.
        EXPECT_TRUE(std::equal(working.ImageRow(y), working.ImageRow(y) + 27, reread.ImageRow(y)));
        EXPECT_TRUE(std::equal(working.AlphaRow(y), working.AlphaRow(y) + 9, reread.AlphaRow(y)));
    }

    // Written again without interlacing so ReadSaved can check that every row uses the Sub filter.
    working.InterlaceMode = 0;
    SaveWorkingImage(working, folder / "plain.png");
    const SavedImage plain = ReadSaved(folder / "plain.png");
    EXPECT_TRUE(std::all_of(plain.filters.begin(), plain.filters.end(),
                            [](uint8_t filter) { return filter == 1; }));
}

// The planes hold samples the file's gamma changed; saving must undo that, so
// opening and saving again and again keeps the file's samples.
TEST(Save, OpenAndSaveOfAFileWithGammaKeepsItsSamples)
{
    Bytes ramp = {0};
    // Red ramps by 4 while green 64, blue 200 and alpha 255 stay constant.
    for (int x = 0; x < 64; ++x) ramp.insert(ramp.end(), {uint8_t(4 * x), 64, 200, 255});
    TempFolder folder;
    WriteFile(folder / "0.png", PngBuilder()
                                    .Signature()
                                    .Ihdr(64, 1, 8, 6)
                                    .Chunk("gAMA", BigEndian32(50000))
                                    .Idat(ramp)
                                    .Iend()
                                    .Data());
    // Round 1 saves 0.png as 1.png, round 2 saves 1.png as 2.png; equal samples show a second save
    // changes nothing more.
    for (int round = 1; round <= 2; ++round) {
        TPNGObject source, working;
        OpenSourceImage(source, folder / (std::to_string(round - 1) + ".png"));
        ApplyThreshold(source, working, 0);
        SaveWorkingImage(working, folder / (std::to_string(round) + ".png"));
    }
    const Bytes first = ReadSaved(folder / "1.png").samples;
    EXPECT_EQ(ReadSaved(folder / "2.png").samples, first);
    for (int x = 0; x < 64; ++x) {
        EXPECT_EQ(first[4 * x + 1], 64) << x;
        EXPECT_EQ(first[4 * x + 2], 200) << x;
        // Red may land up to 4 from the original ramp, while the constant channels must come back
        // exactly.
        EXPECT_NEAR(first[4 * x], 4 * x, 4) << x;
    }
}

// What the window's three images and a save may take of usable memory: a
// file claiming more fails at once, naming the size it asks and the limit,
// and leaves the image empty.
TEST(Open, RefusesAFileThatClaimsMorePlaneMemoryThanTheToolAllows)
{
    // The window's limit is what usable memory allows three images with an optimised save's needs.
    ASSERT_EQ(WindowPlaneLimit(), PlaneLimitFor(ToolUsableMemory(), 3, SaveKind::Optimized));
    // On a machine with room for the claimed planes the refusal cannot be shown.
    if (WindowPlaneLimit() >= kHugeClaimPlaneBytes) GTEST_SKIP() << "the planes fit this machine";
    TempFolder folder;
    WriteFile(folder / "huge.png", HugeClaimingFile());
    TPNGObject source;
    try {
        OpenSourceImage(source, folder / "huge.png");
        FAIL() << "opened a file claiming 28 GiB";
    } catch (const EPNGSizeExceeds& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find(std::to_string(kHugeClaimPlaneBytes)), std::string::npos);
        EXPECT_NE(message.find("limit of " + std::to_string(WindowPlaneLimit())), std::string::npos)
            << message;
    }
    // A refused open leaves no partial image behind.
    EXPECT_TRUE(source.IsEmpty());
}

// The open dialog's preview loads files through the picture framework.
TEST(Open, PicturesLoadingByNameUseTheToolsLimit)
{
    const std::string filter = TPicture::FileFilter();
    // Applying the tool's limits to pictures leaves the file filter list unchanged.
    UseToolLimitsForPictures();
    EXPECT_EQ(TPicture::FileFilter(), filter);
    if (WindowPlaneLimit() >= kHugeClaimPlaneBytes) GTEST_SKIP() << "the planes fit this machine";
    TempFolder folder;
    WriteFile(folder / "huge.png", HugeClaimingFile());
    TPicture picture;
    EXPECT_THROW(picture.LoadFromFile(folder / "huge.png"), EPNGSizeExceeds);
}

// A file of a few bytes that claims 65535 x 65535 1-bit grey: planes the
// tool allows, billions of pixels to decode.
Bytes ManyPixelsFile()
{
    // No IDAT at all: the header alone claims 65535 x 65535 = 4294836225 pixels.
    return PngBuilder().Signature().Ihdr(65535, 65535, 1, 0).Iend().Data();
}

// The limit is checked once the header is read, before the planes are made,
// and runs before the image's own hook (a budget's), which stays in place.
TEST(OpenPixelLimit, AnImageOverTheLimitIsRefusedBeforeItsPlanes)
{
    TempFolder folder;
    WriteFile(folder / "many.png", ManyPixelsFile());
    WriteFile(folder / "two.png", TwoPixelRgba());
    TPNGObject image;
    int claims = 0;
    // Counts plane claims, showing whether the planes were ever sized.
    image.OnPlaneClaim = [&claims](uint64_t) { ++claims; };
    try {
        // No plane limit, and a pixel limit one below the file's pixel count.
        OpenSourceImage(image, folder / "many.png", UINT64_MAX, 4294836224);
        FAIL() << "opened 65535 x 65535 pixels";
    } catch (const EPNGSizeExceeds& error) {
        EXPECT_STREQ(error.what(),
                     "The image has 65535 x 65535 = 4294836225 pixels, more than the limit of "
                     "4294836224.");
    }
    // Refused before any plane was claimed.
    EXPECT_EQ(claims, 0);
    TMemoryStream stream(ReadFile(folder / "two.png"));
    // A limit equal to the image's 2 pixels is allowed, so the pixel limit is inclusive.
    OpenSourceImage(image, stream, UINT64_MAX, 2);
    EXPECT_EQ(image.Width(), 2);
    EXPECT_EQ(claims, 1);
    ASSERT_TRUE(image.OnPlaneClaim);
    // Without a limit its planes are claimed; it then fails for its missing data.
    EXPECT_ANY_THROW(OpenSourceImage(image, folder / "many.png", UINT64_MAX));
    // With no pixel limit the header passes, the planes are claimed a second time, and the open
    // then fails.
    EXPECT_EQ(claims, 2);
}

// The window's setting holds for its opens and the open dialog's previews.
TEST(OpenPixelLimit, TheWindowsLimitHoldsForItsOpensAndPictures)
{
    TempFolder folder;
    WriteFile(folder / "two.png", TwoPixelRgba());
    UseToolLimitsForPictures();
    // Global setting shared by later tests, so it is set back to kNoPixelLimit below.
    SetWindowPixelLimit(1);
    TPNGObject image;
    TPicture picture;
    EXPECT_THROW(OpenSourceImage(image, folder / "two.png"), EPNGSizeExceeds);
    EXPECT_THROW(picture.LoadFromFile(folder / "two.png"), EPNGSizeExceeds);
    SetWindowPixelLimit(kNoPixelLimit);
    EXPECT_EQ(WindowPixelLimit(), kNoPixelLimit);
    OpenSourceImage(image, folder / "two.png");
    picture.LoadFromFile(folder / "two.png");
    EXPECT_EQ(picture.Graphic()->Width(), 2);
}

TEST(Save, FailureToCreateTheFileIsReported)
{
    TPNGObject source, working;
    ReadBytes(source, TwoPixelRgba());
    ApplyThreshold(source, working, 128);
    TempFolder folder;
    // The folder does not exist, so the file cannot be created; no file is left at that path.
    EXPECT_THROW(SaveWorkingImage(working, folder / "missing/out.png"), Exception);
    EXPECT_FALSE(std::filesystem::exists(folder / "missing/out.png"));
}

}  // namespace
}  // namespace draxl::test
