// Unknown chunks that are not safe to copy describe the image they came with:
// a change of pixels or header drops them, anything else keeps them.
#include "app/tool/StaleChunks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "app/tool/AlphaCleanup.h"
#include "app/tool/ImageFiles.h"
#include "app/tool/ThresholdTool.h"
#include "app/tool/ToolLimits.h"
#include "app/tool/ToolTestFiles.h"
#include "png/png.h"

namespace draxl::test {
namespace {

const Bytes kPrivateData{1, 2, 3};
const Bytes kTime{0x07, 0xEA, 12, 18, 4, 5, 6};

// IHDR, what comes before the image data, prVT and tIME (standard, also not
// safe to copy), IDAT, grAb (safe to copy), IEND.
Bytes WithPrivateChunks(uint8_t bitDepth, uint8_t colorType, const Bytes& scanlines,
                        uint8_t interlace = 0,
                        const std::vector<std::pair<std::string, Bytes>>& beforeData = {})
{
    PngBuilder png;
    png.Signature().Ihdr(2, 1, bitDepth, colorType, interlace);
    for (const auto& [type, data] : beforeData) png.Chunk(type, data);
    return png.Chunk("prVT", kPrivateData)
        .Chunk("tIME", kTime)
        .Idat(scanlines)
        .Chunk("grAb", kPrivateData)
        .Iend()
        .Data();
}

// Two RGBA pixels: the first of alpha 50 and the colour firstColour, the
// second (40, 50, 60) of alpha 200.
Bytes TwoPixels(uint8_t firstColour = 10, uint8_t interlace = 0)
{
    const Bytes first{firstColour, firstColour, firstColour, 50};
    const Bytes second{40, 50, 60, 200};
    Bytes scanlines{0};
    scanlines.insert(scanlines.end(), first.begin(), first.end());
    // Adam7 puts the two pixels of a 2 x 1 image in passes of their own.
    if (interlace == 1) scanlines.push_back(0);
    scanlines.insert(scanlines.end(), second.begin(), second.end());
    return WithPrivateChunks(8, 6, scanlines, interlace);
}

void Open(TPNGObject& image, const Bytes& file)
{
    TMemoryStream stream(file);
    OpenSourceImage(image, stream, WindowPlaneLimit());
}

std::vector<std::string> TypesOf(const TPNGObject& image)
{
    std::vector<std::string> types;
    for (const TChunk* chunk : image.ChunkList())
        types.emplace_back(chunk->Kind().begin(), chunk->Kind().end());
    return types;
}

Bytes Written(TPNGObject& image)
{
    TMemoryStream stream;
    SaveWorkingImage(image, stream);
    return stream.Bytes();
}

TEST(StaleChunks, OnlyUnknownTypesNotSafeToCopyAreStale)
{
    for (const char* type : {"prVT", "sTER", "dSIG", "ZZZZ"})
        EXPECT_TRUE(IsStaleOnChange(MakeKind(type))) << type;
    for (const char* type : {"grAb", "prVt", "tIME", "sBIT", "bKGD", "iCCP", "cICP", "PLTE", "tRNS",
                             "acTL", "fcTL", "fdAT"})
        EXPECT_FALSE(IsStaleOnChange(MakeKind(type))) << type;
}

TEST(StaleChunks, AChangeOfPixelsOrHeaderDropsThemAndNothingElseDoes)
{
    using Change = std::function<void(TPNGObject&)>;
    const auto cleanup = [](uint8_t threshold, CleanupOptions options = {}) -> Change {
        return [=](TPNGObject& image) { ApplyCleanup(image, threshold, options); };
    };
    struct Case {
        const char* name;
        Bytes file;
        Change change;
        bool noInterlace;
        bool dropped;
    };
    const std::vector<Case> cases = {
        {"threshold 0", TwoPixels(), cleanup(0), false, false},
        {"a threshold that hides no pixel", TwoPixels(), cleanup(50), false, false},
        {"a hidden pixel blackened", TwoPixels(), cleanup(128), false, true},
        {"a hidden pixel black already", TwoPixels(0), cleanup(128), false, false},
        {"a hidden pixel cleared", TwoPixels(), cleanup(128, {.fill = HiddenFill::Clear}), false,
         true},
        {"binary alpha hiding no pixel", TwoPixels(), cleanup(0, {.binaryAlpha = true}), false,
         true},
        {"alpha dropped", TwoPixels(), [](TPNGObject& image) { DropAlpha(image); }, false, true},
        {"written without interlacing", TwoPixels(10, 1), cleanup(0), true, true},
        {"interlaced, written so", TwoPixels(10, 1), cleanup(0), false, false},
        {"no interlacing to drop", TwoPixels(), cleanup(0), true, false},
        {"a palette entry blackened",
         WithPrivateChunks(8, 3, {0, 0, 1}, 0,
                           {{"PLTE", {200, 10, 10, 10, 200, 10}}, {"tRNS", {40}}}),
         cleanup(128), false, true},
    };
    for (const Case& c : cases) {
        TPNGObject image;
        Open(image, c.file);
        const StaleChunkGuard guard(image);
        c.change(image);
        const std::vector<std::string> dropped = guard.DropFrom(image, c.noInterlace);
        EXPECT_EQ(dropped,
                  c.dropped ? std::vector<std::string>{"prVT"} : std::vector<std::string>{})
            << c.name;
        const std::vector<std::string> kept = TypesOf(image);
        EXPECT_EQ(std::count(kept.begin(), kept.end(), "prVT"), c.dropped ? 0 : 1) << c.name;
    }
}

// The others stay byte for byte, each in its place.
TEST(StaleChunks, WhatStaysIsWrittenAsItWasRead)
{
    const Bytes file = TwoPixels();
    TPNGObject image;
    Open(image, file);
    const StaleChunkGuard guard(image);
    ApplyCleanup(image, 128, {});
    ASSERT_EQ(guard.DropFrom(image), std::vector<std::string>{"prVT"});
    EXPECT_EQ(TypesOf(image), (std::vector<std::string>{"IHDR", "tIME", "IDAT", "grAb", "IEND"}));
    const Bytes written = Written(image);
    const Bytes grAb = PngBuilder().Chunk("grAb", kPrivateData).Data();
    EXPECT_NE(std::search(written.begin(), written.end(), grAb.begin(), grAb.end()), written.end());
    const Bytes time = PngBuilder().Chunk("tIME", kTime).Data();
    EXPECT_NE(std::search(written.begin(), written.end(), time.begin(), time.end()), written.end());
}

// Writing a 2-bit image makes it the 4-bit one its planes hold; written
// again unchanged, as the window may, it keeps its chunks.
TEST(StaleChunks, AnImageWrittenBeforeIsNoChange)
{
    const Bytes file =
        WithPrivateChunks(2, 0, {0, 0b0111'0000}, 0, {{"tRNS", {0, 1}}, {"bKGD", {0, 3}}});
    TPNGObject source;
    Open(source, file);
    const StaleChunkGuard guard(source);
    TPNGObject working;
    working.CopyFrom(&source);
    const Bytes first = Written(working);
    EXPECT_EQ(guard.DropFrom(working), std::vector<std::string>{});
    EXPECT_EQ(Written(working), first);
}

}  // namespace
}  // namespace draxl::test
