// What the tool saves keeps every sample the threshold does not blacken,
// exactly as libpng reads the input: gamma files and 16-bit alpha included.
// The view still shows such files with their gamma, as a read through the
// gamma maps does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "ToolTestFiles.h"
#include "app/tool/ImageFiles.h"
#include "app/tool/ThresholdTool.h"
#include "app/ui/ViewSurface.h"
#include "codec/LibpngOracle.h"
#include "png/png.h"

namespace draxl::test {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> ValidSuiteFiles()
{
    std::vector<fs::path> files;
    const char* folder = std::getenv("DRAXL_PNGSUITE");
    if (folder == nullptr || !fs::is_directory(folder)) return files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".png" && entry.path().filename().string()[0] != 'x')
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

Bytes ChunkData(const Bytes& png, const std::string& type)
{
    Bytes all;
    for (const ParsedChunk& chunk : ParseChunks(png))
        if (chunk.type == type) all.insert(all.end(), chunk.data.begin(), chunk.data.end());
    return all;
}

// A 256-pixel row of every level, with gAMA before the palette and the data.
Bytes GammaFixture(uint32_t gamma, uint8_t bitDepth, uint8_t colorType)
{
    const int channels = ChannelsOf(colorType);
    const int bytes = bitDepth / 8;
    Bytes row = {0};
    for (int x = 0; x < 256; ++x)
        for (int c = 0; c < channels; ++c)
            for (int b = 0; b < bytes; ++b)
                row.push_back(static_cast<uint8_t>(x * (c + 1) + b * 0x5B));
    PngBuilder builder;
    builder.Signature().Ihdr(256, 1, bitDepth, colorType).Chunk("gAMA", BigEndian32(gamma));
    if (colorType == 3) {
        Bytes palette;
        for (int i = 0; i < 256; ++i)
            palette.insert(palette.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
        builder.Chunk("PLTE", palette);
    }
    return builder.Idat(row).Iend().Data();
}

// Opens path as the tool does, applies threshold and saves.
Bytes SavedByTool(const std::string& path, int threshold, const TempFolder& folder)
{
    TPNGObject source, working;
    OpenSourceImage(source, path);
    ApplyThreshold(source, working, threshold);
    SaveWorkingImage(working, folder / "saved.png");
    return ReadFile(folder / "saved.png");
}

// Every sample of out equals in, but the colour of pixels whose alpha (its
// high byte) is below threshold, which is 0. 2-bit images are saved as 4-bit
// ones, grey levels scaled to match.
void ExpectSamplesKept(const LibpngImage& in, const LibpngImage& out, int threshold)
{
    ASSERT_TRUE(in.ok && out.ok) << in.error << out.error;
    ASSERT_EQ(out.colorType, in.colorType);
    ASSERT_EQ(out.samples.size(), in.samples.size());
    const int scale = in.bitDepth == 2 && in.colorType == 0 ? 5 : 1;
    ASSERT_EQ(out.bitDepth, in.bitDepth == 2 ? 4 : in.bitDepth);
    const bool alpha = in.colorType == 4 || in.colorType == 6;
    size_t differing = 0;
    for (uint32_t y = 0; y < in.height; ++y) {
        for (uint32_t x = 0; x < in.width; ++x) {
            const int a = alpha ? in.Sample(x, y, in.channels - 1) >> (in.bitDepth - 8) : 255;
            for (int c = 0; c < in.channels; ++c) {
                const bool blackened = a < threshold && c < in.channels - 1;
                const int expected = blackened ? 0 : in.Sample(x, y, c) * scale;
                differing += out.Sample(x, y, c) != expected;
            }
        }
    }
    EXPECT_EQ(differing, 0u);
}

void ExpectSavedExactly(const std::string& path, const TempFolder& folder)
{
    const Bytes input = ReadFile(path);
    for (int threshold : {0, 128}) {
        SCOPED_TRACE(threshold);
        const Bytes saved = SavedByTool(path, threshold, folder);
        ExpectSamplesKept(DecodeWithLibpng(input), DecodeWithLibpng(saved), threshold);
        EXPECT_EQ(ChunkData(saved, "gAMA"), ChunkData(input, "gAMA"));
        if (threshold == 0) {
            EXPECT_EQ(ChunkData(saved, "PLTE"), ChunkData(input, "PLTE"));
        }
    }
}

TEST(SampleFidelity, EverySuiteFileIsSavedWithItsSamplesExact)
{
    const auto files = ValidSuiteFiles();
    if (files.empty()) GTEST_SKIP() << "DRAXL_PNGSUITE does not name the PNG test suite folder";
    TempFolder folder;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        ExpectSavedExactly(file.string(), folder);
    }
}

TEST(SampleFidelity, StrongGammaFilesAreSavedWithTheirSamplesExact)
{
    TempFolder folder;
    for (uint32_t gamma : {50000u, 100000u}) {
        for (auto [depth, type] : {std::pair{8, 6}, {16, 6}, {16, 4}, {8, 2}, {8, 3}, {16, 0}}) {
            SCOPED_TRACE(std::to_string(gamma) + " " + std::to_string(depth) + "/" +
                         std::to_string(type));
            WriteFile(folder / "in.png", GammaFixture(gamma, uint8_t(depth), uint8_t(type)));
            ExpectSavedExactly(folder / "in.png", folder);
        }
    }
}

// What the view is given: the working copy as the window hands it over.
struct ViewCopy {
    TPNGObject source, working, shown;
};

void PrepareView(ViewCopy& view, const Bytes& file, bool exact, bool opaque)
{
    view.source.ExactSamples = exact;
    TMemoryStream stream(file);
    view.source.ReadFromStream(stream);
    if (opaque)
        ApplyThresholdOpaque(view.source, view.working, 128);
    else
        ApplyThreshold(view.source, view.working, 128);
    view.shown.CopyFrom(&view.working);
    ApplyViewGamma(&view.shown);
}

Bytes Rendered(TPNGObject& image)
{
    ViewSurface surface;
    const TRect rect{0, 0, image.Width(), image.Height()};
    surface.Render(&image, rect, rect, RGB(40, 90, 160));
    const uint8_t* bits = surface.Bits();
    return Bytes(bits, bits + size_t(surface.Stride()) * size_t(surface.Height()));
}

// The view shows an exactly read file as it showed the file read through
// the gamma maps: the same colour plane, palette, maps and pixels on screen.
void ExpectViewAsThroughGammaMaps(const Bytes& file)
{
    for (bool opaque : {false, true}) {
        SCOPED_TRACE(opaque ? "opaque preview" : "with alpha");
        ViewCopy mapped, exact;
        PrepareView(mapped, file, false, opaque);
        PrepareView(exact, file, true, opaque);
        const TChunkIHDR& want = mapped.shown.HeaderChunk();
        const TChunkIHDR& got = exact.shown.HeaderChunk();
        ASSERT_EQ(got.ColorPlaneBytes(), want.ColorPlaneBytes());
        EXPECT_EQ(std::memcmp(got.ColorPlane, want.ColorPlane, want.ColorPlaneBytes()), 0);
        EXPECT_EQ(std::memcmp(got.DibHeader.bmiColors, want.DibHeader.bmiColors,
                              sizeof want.DibHeader.bmiColors),
                  0);
        EXPECT_EQ(exact.shown.GammaMap, mapped.shown.GammaMap);
        EXPECT_EQ(exact.shown.KeyColor(), mapped.shown.KeyColor());
        EXPECT_EQ(Rendered(exact.shown), Rendered(mapped.shown));
    }
}

TEST(SampleFidelity, ViewShowsTheFilesGammaAsBefore)
{
    for (uint32_t gamma : {50000u, 100000u}) {
        for (auto [depth, type] : {std::pair{8, 6}, {16, 4}, {8, 3}, {16, 0}}) {
            SCOPED_TRACE(std::to_string(gamma) + " " + std::to_string(depth) + "/" +
                         std::to_string(type));
            ExpectViewAsThroughGammaMaps(GammaFixture(gamma, uint8_t(depth), uint8_t(type)));
        }
    }
    for (const fs::path& file : ValidSuiteFiles()) {
        SCOPED_TRACE(file.filename().string());
        ExpectViewAsThroughGammaMaps(ReadFile(file.string()));
    }
}

}  // namespace
}  // namespace draxl::test
