// Clean-ups of an animation: every frame under the same rule and threshold,
// counted together; dropping alpha and saving keep the animation playable.
#include <gtest/gtest.h>

#include "app/tool/AlphaHistogram.h"
#include "app/tool/OptimizedSave.h"
#include "app/tool/ThresholdTool.h"
#include "support/ImageHelpers.h"

namespace draxl::test {
namespace {

// Raw RGBA scanlines (filter None): pixel i has colour (first+i+1)*10 in
// every channel and the alpha from alphas.
Bytes RgbaRows(uint32_t width, const std::vector<uint8_t>& alphas, size_t first)
{
    Bytes rows;
    for (size_t i = 0; i < alphas.size(); ++i) {
        // Each scanline opens with filter byte 0 (None); with width 2 that byte lands before
        // pixels 0 and 2, and with width 1 before every pixel.
        if (i % width == 0) rows.push_back(0);
        // first lets the colours run on across frames: the second frame passes 4 and gets 50 and
        // 60, the third passes 6 and gets 70, so pixel i of all seven reads (i+1)*10.
        const auto c = static_cast<uint8_t>((first + i + 1) * 10);
        rows.insert(rows.end(), {c, c, c, alphas[i]});
    }
    return rows;
}

// 2x2 canvas: the image is frame 0, then a 2x1 frame at (0,1) blended over
// and a 1x1 frame at (1,0).
const std::vector<uint8_t> kImageAlphas = {0, 200, 127, 128};
// At threshold 128 four of the seven alphas are hidden: 0 and 127 in the image, 5 in this second
// frame and 60 in the third; 128 itself stays visible.
const std::vector<uint8_t> kSecondAlphas = {5, 255};
const std::vector<uint8_t> kThirdAlphas = {60};

Bytes Animation()
{
    // Sequence numbers run across fcTL and fdAT alike (0, 1, 2, 3, 4) as APNG requires, and IDAT
    // takes none; acTL counts 3 because frame 0's control comes before the IDAT, which makes the
    // image itself the first frame.
    return PngBuilder()
        .Signature()
        .Ihdr(2, 2, 8, 6)
        .Actl(3)
        .Fctl({.sequence = 0, .width = 2, .height = 2})
        .Idat(RgbaRows(2, kImageAlphas, 0))
        .Fctl({.sequence = 1, .width = 2, .height = 1, .y = 1, .blend = 1})
        .Fdat(2, RgbaRows(2, kSecondAlphas, 4))
        .Fctl({.sequence = 3, .x = 1})
        .Fdat(4, RgbaRows(1, kThirdAlphas, 6))
        .Iend()
        .Data();
}

std::vector<const TPNGObject*> ImagesOf(const TPNGObject& animation)
{
    // The image comes first; a control with no Frame object of its own, as frame 0 has here, adds
    // nothing, so the tests see 4 + 2 + 1 = 7 pixels.
    std::vector<const TPNGObject*> images{&animation};
    for (const TChunkfcTL* control : AnimationFrames(animation))
        if (control->Frame != nullptr) images.push_back(control->Frame.get());
    return images;
}

// Red and alpha of every pixel of every image of the animation, in order.
std::vector<std::pair<int, int>> RedAndAlpha(const TPNGObject& animation)
{
    std::vector<std::pair<int, int>> pixels;
    // Colour rows hold three bytes per pixel with red at the third; an image with no alpha row
    // reads as alpha 255.
    for (const TPNGObject* image : ImagesOf(animation))
        for (int32_t y = 0; y < image->Height(); ++y)
            for (int32_t x = 0; x < image->Width(); ++x)
                pixels.emplace_back(image->ImageRow(y)[3 * x + 2],
                                    image->AlphaRow(y) ? image->AlphaRow(y)[x] : 255);
    return pixels;
}

TEST(AnimationCleanup, EveryRuleAppliesToEveryFrameAndCountsThemAll)
{
    const std::vector<uint8_t> alphas = {0, 200, 127, 128, 5, 255, 60};
    struct Case {
        const char* name;
        CleanupOptions options;
    } cases[] = {
        {"blacken", {}},
        {"fill", {.fill = HiddenFill::Colour, .colour = 0x7F0000}},
        {"clear", {.fill = HiddenFill::Clear}},
        {"binary alpha", {.binaryAlpha = true}},
        {"bleed, one frame at a time", {.fill = HiddenFill::Bleed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPNGObject image;
        ReadBytes(image, Animation());
        // Every option set must report 3 frames, 7 pixels and 4 hidden ones, the same whatever the
        // fill.
        const CleanupResult result = ApplyCleanup(image, 128, c.options);
        EXPECT_EQ(result.status, CleanupStatus::Applied);
        EXPECT_EQ(result.frames, 3u);
        EXPECT_EQ(result.pixels, 7u);
        EXPECT_EQ(result.hiddenPixels, 4u);
        const auto pixels = RedAndAlpha(image);
        ASSERT_EQ(pixels.size(), alphas.size());
        for (size_t i = 0; i < alphas.size(); ++i) {
            const bool hidden = alphas[i] < 128;
            int red = int((i + 1) * 10), alpha = alphas[i];
            // Only the Colour fill gives hidden pixels a red, the 0x7F of 0x7F0000; pixel 2 (alpha
            // 127) under it expects (127, 127), and Blacken or Clear leave red 0.
            if (hidden) red = c.options.fill == HiddenFill::Colour ? 0x7F : 0;
            if (hidden && (c.options.binaryAlpha || c.options.fill == HiddenFill::Clear)) alpha = 0;
            // Binary alpha makes each kept pixel opaque, so pixel 3 with alpha 128 expects (40,
            // 255).
            if (!hidden && c.options.binaryAlpha) alpha = 255;
            // Bleed takes the nearest visible colour within each frame.
            if (hidden && c.options.fill == HiddenFill::Bleed) continue;
            EXPECT_EQ(pixels[i], std::make_pair(red, alpha)) << "pixel " << i;
        }
    }
}

TEST(AnimationCleanup, BleedStaysInsideEachFrame)
{
    TPNGObject image;
    ReadBytes(image, Animation());
    ApplyCleanup(image, 128, {.fill = HiddenFill::Bleed});
    const auto pixels = RedAndAlpha(image);
    EXPECT_EQ(pixels[4].first, 60);  // the second frame's visible neighbour
    EXPECT_EQ(pixels[6].first, 0);   // the third frame has no visible pixel
}

TEST(AnimationCleanup, HistogramCountsEveryFrame)
{
    TPNGObject image;
    ReadBytes(image, Animation());
    // Read before any clean-up, so these are the source alphas; the 255 belongs to the second
    // frame and the 60 to the third, so both prove frames past the first are counted.
    const std::optional<AlphaCounts> counts = AlphaHistogram(image);
    ASSERT_TRUE(counts);
    uint64_t total = 0;
    for (uint64_t count : *counts) total += count;
    EXPECT_EQ(total, 7u);
    EXPECT_EQ((*counts)[255], 1u);
    EXPECT_EQ((*counts)[60], 1u);
}

// Before, the header became RGB while the frame data kept RGBA rows.
TEST(AnimationCleanup, DroppingAlphaTakesEveryFrameToTheNewFormatWithSourceBlending)
{
    TPNGObject image;
    ReadBytes(image, Animation());
    // Blacken first, so that hidden pixels already have red 0 when their alpha is dropped.
    ApplyCleanup(image, 128, {});
    DropAlpha(image);
    TPNGObject reread;
    ReadBytes(reread, WriteBytes(image));
    const std::vector<TChunkfcTL*> frames = AnimationFrames(reread);
    ASSERT_EQ(frames.size(), 3u);
    for (const TChunkfcTL* control : frames) {
        // The second frame was built to blend over; with no alpha left every frame must replace
        // its area instead.
        EXPECT_EQ(control->BlendOp, FrameBlend::Source);
        if (control->Frame) {
            EXPECT_EQ(control->Frame->HeaderChunk().ColorType, 2);
        }
    }
    EXPECT_EQ(reread.HeaderChunk().ColorType, 2);
    const auto pixels = RedAndAlpha(reread);
    // Visible reds survive and hidden ones are 0, all opaque now: pixel 1 (alpha 200) keeps 20,
    // pixel 4 (alpha 5) becomes 0.
    const std::vector<std::pair<int, int>> expected = {{0, 255}, {20, 255}, {0, 255}, {40, 255},
                                                       {0, 255}, {60, 255}, {0, 255}};
    EXPECT_EQ(pixels, expected);
}

TEST(AnimationCleanup, OptimisedAndPlainSavesKeepEveryFrame)
{
    TPNGObject image;
    ReadBytes(image, Animation());
    ApplyCleanup(image, 128, {});
    // The cleaned pixels in memory are what both saves must give back after a reread.
    const auto cleaned = RedAndAlpha(image);
    for (const bool optimised : {false, true}) {
        SCOPED_TRACE(optimised ? "optimised" : "plain");
        TMemoryStream saved;
        if (optimised)
            SaveOptimized(image, saved);
        else
            image.WriteToStream(saved);
        TPNGObject reread;
        ReadBytes(reread, saved.Bytes());
        EXPECT_EQ(AnimationFrames(reread).size(), 3u);
        EXPECT_EQ(RedAndAlpha(reread), cleaned);
    }
}

}  // namespace
}  // namespace draxl::test
