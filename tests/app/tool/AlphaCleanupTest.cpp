// The clean-ups under the threshold against a plain per-pixel model of each,
// on small images of every kind that has alpha.
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "app/tool/AlphaCleanup.h"
#include "app/tool/Bleed.h"
#include "app/tool/CleanupRow.h"
#include "support/ImageHelpers.h"

namespace draxl::test {
namespace {

// --- The model ---------------------------------------------------------------

// Samples at the image's depth; grey images use colour[0] only.
struct Pixel {
    std::array<uint32_t, 3> colour{};
    uint32_t alpha = 0;
    bool operator==(const Pixel&) const = default;
};

// Lets gtest print a mismatching Pixel readably in assertion messages, and shows all three colour
// slots even for grey images.
void PrintTo(const Pixel& pixel, std::ostream* out)
{
    *out << "colour " << pixel.colour[0] << " " << pixel.colour[1] << " " << pixel.colour[2]
         << ", alpha " << pixel.alpha;
}

// Row-major pixels at the image's sample depth, used both for the fixture and for what the planes
// hold after a clean-up.
struct Picture {
    int32_t width = 0, height = 0;
    std::vector<Pixel> pixels;
    // No bounds check: callers keep x in [0, width) and y in [0, height); index is y * width + x,
    // so (2, 1) in a 37-wide image is 39.
    Pixel& At(int32_t x, int32_t y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

struct Format {
    const char* name;
    uint8_t colorType;
    uint8_t depth;
    // PNG colour type 6 is RGBA with three colour samples; every other format here (type 4, grey
    // with alpha) has one.
    int Channels() const { return colorType == 6 ? 3 : 1; }
    // Largest sample value, used to mask random noise into the image's range.
    uint32_t Max() const { return depth == 16 ? 0xFFFF : 0xFF; }
    // The alpha plane holds the high byte of 16-bit alpha.
    uint32_t AlphaByte(uint32_t alpha) const { return depth == 16 ? alpha >> 8 : alpha; }
};

void PrintTo(const Format& format, std::ostream* out)
{
    *out << format.name;
}

// Fills in rings from the visible pixels, rescanning the whole image for each
// ring: slow and plainly right.
void ModelBleed(Picture& picture, const std::vector<bool>& hidden, int channels, int32_t limit)
{
    // Only visible pixels start as sources; every hidden one waits for a ring to reach it.
    std::vector<bool> filled(hidden.size());
    for (size_t i = 0; i < hidden.size(); ++i) filled[i] = !hidden[i];
    // A negative limit means no ring cap, so the loop ends only when a ring finds nothing; a limit
    // of 0 runs no ring and hidden pixels keep the colour Model gave them.
    for (int32_t ring = 1; limit < 0 || ring <= limit; ++ring) {
        // Each ring's new colours are gathered first and written after the scan, so a pixel filled
        // in this ring cannot feed a neighbour in the same ring; ring n then holds the pixels n
        // steps away, counting diagonal steps as one.
        std::vector<std::pair<size_t, Pixel>> found;
        for (int32_t y = 0; y < picture.height; ++y)
            for (int32_t x = 0; x < picture.width; ++x) {
                const size_t i = size_t(y) * size_t(picture.width) + size_t(x);
                if (filled[i]) continue;
                std::array<uint32_t, 3> sum{};
                uint32_t count = 0;
                for (int32_t ny = y - 1; ny <= y + 1; ++ny)
                    for (int32_t nx = x - 1; nx <= x + 1; ++nx) {
                        // Neighbours outside the image are skipped, so edge and corner pixels
                        // average fewer sources.
                        if (nx < 0 || ny < 0 || nx >= picture.width || ny >= picture.height)
                            continue;
                        // Only filled neighbours count; the pixel itself is never filled here, so
                        // it never averages into its own colour.
                        if (!filled[size_t(ny) * size_t(picture.width) + size_t(nx)]) continue;
                        ++count;
                        for (int c = 0; c < channels; ++c) sum[c] += picture.At(nx, ny).colour[c];
                    }
                // Not reached yet; it may be filled by a later ring.
                if (count == 0) continue;
                // Copied from the pixel so its alpha stays as it was; only the colour samples are
                // replaced.
                Pixel pixel = picture.pixels[i];
                // Rounded mean per channel, halves rounding up: sources 10 and 11 give (21 + 1) /
                // 2 = 11; sources 10 and 50 give (60 + 1) / 2 = 30.
                for (int c = 0; c < channels; ++c) pixel.colour[c] = (sum[c] + count / 2) / count;
                found.emplace_back(i, pixel);
            }
        // No progress means nothing visible can reach the rest, as when no pixel is visible at
        // all, so further rings would find nothing either.
        if (found.empty()) break;
        for (const auto& [i, pixel] : found) {
            picture.pixels[i] = pixel;
            filled[i] = true;
        }
    }
}

std::array<uint32_t, 3> ModelFillColour(const Format& format, uint32_t rgb)
{
    // rgb is packed as 0xRRGGBB.
    const uint32_t red = rgb >> 16 & 0xFF, green = rgb >> 8 & 0xFF, blue = rgb & 0xFF;
    // Multiplying by 257 copies the byte into both halves of a 16-bit sample: 0xCC * 257 = 0xCCCC.
    const uint32_t scale = format.depth == 16 ? 257 : 1;
    if (format.Channels() == 1) {
        // Weighted grey with rounding: 0x3366CC gives 299 * 51 + 587 * 102 + 114 * 204 + 500 =
        // 98879, so grey 98.
        const uint32_t grey = (299 * red + 587 * green + 114 * blue + 500) / 1000;
        return {grey * scale, 0, 0};
    }
    return {red * scale, green * scale, blue * scale};
}

// The expected planes (alpha as the alpha plane holds it) and hidden count.
Picture Model(const Format& format, Picture picture, uint8_t threshold,
              const CleanupOptions& options, uint64_t& hiddenCount)
{
    // Which pixels fall under the threshold, kept for the bleed and the binary step after the
    // colours change.
    std::vector<bool> hidden(picture.pixels.size());
    hiddenCount = 0;
    for (size_t i = 0; i < hidden.size(); ++i) {
        Pixel& pixel = picture.pixels[i];
        // The threshold compares only the byte the alpha plane holds, so a 16-bit alpha's low byte
        // never decides whether a pixel is hidden.
        pixel.alpha = format.AlphaByte(pixel.alpha);
        // Strictly below: threshold 0 hides nothing, and threshold 255 hides every pixel but those
        // with alpha 255.
        hidden[i] = pixel.alpha < threshold;
        if (!hidden[i]) continue;
        ++hiddenCount;
        // Hidden colour is zeroed for every fill but Colour; the bleed then overwrites the pixels
        // its rings reach.
        pixel.colour = options.fill == HiddenFill::Colour ? ModelFillColour(format, options.colour)
                                                          : std::array<uint32_t, 3>{};
        // Only Clear changes a hidden pixel's alpha when binary alpha is off; other fills keep it.
        if (options.fill == HiddenFill::Clear) pixel.alpha = 0;
    }
    // Runs after all hidden pixels are zeroed, so pixels beyond the ring limit stay black.
    if (options.fill == HiddenFill::Bleed)
        ModelBleed(picture, hidden, format.Channels(), options.bleedLimit);
    // Applied last and whatever the fill: hidden pixels get 0 and all others 255.
    if (options.binaryAlpha)
        for (size_t i = 0; i < hidden.size(); ++i) picture.pixels[i].alpha = hidden[i] ? 0 : 255;
    return picture;
}

// --- Images --------------------------------------------------------------------

uint32_t Noise(uint32_t& seed)
{
    // A linear congruential step; the upper bits are returned because the low bits of such a
    // generator repeat over short periods.
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
}

// 37 x 9 pixels: blocks of 16 that are all visible, all hidden or mixed, and
// a tail shorter than a block.
using AlphaAt = uint32_t (*)(int32_t x, int32_t y, uint32_t noise);
// A named alpha pattern; the function gets the pixel's place and a fresh noise value.
struct Scene {
    const char* name;
    AlphaAt alpha;  // 0..255, widened for 16-bit images
};

void PrintTo(const Scene& scene, std::ostream* out)
{
    *out << scene.name;
}

// Each scene is run against every format; at thresholds 128 and 255 they give images from mostly
// mixed to wholly hidden.
const Scene kScenes[] = {
    {"Mixed", [](int32_t, int32_t, uint32_t noise) { return noise & 0xFF; }},
    {"Runs",
     [](int32_t x, int32_t y, uint32_t noise) {
         // Columns 0 to 15 are visible, 16 to 31 hidden but for row 4 at 200, and 32 to 36 are
         // noise, so the blocks are all visible, all hidden at threshold 128, and mixed.
         return x < 16 ? 255u : x < 32 ? (y == 4 ? 200u : 0u) : noise & 0xFF;
     }},
    {"Island",  // a visible spot the bleed grows from over many rings
     [](int32_t x, int32_t y, uint32_t noise) {
         // Squared distance at most 2 from (30, 2) is the 3 x 3 block x 29..31, y 1..3, with alpha
         // 128..255; the rest stays at 0..63, so at threshold 128 only that block is visible.
         return (x - 30) * (x - 30) + (y - 2) * (y - 2) <= 2 ? 128 + (noise & 0x7F) : noise & 0x3F;
     }},
    {"NothingVisible", [](int32_t, int32_t, uint32_t noise) { return noise & 0x0F; }},
};

Picture MakePicture(const Format& format, const Scene& scene, int32_t width = 37,
                    int32_t height = 9)
{
    // A fixed seed makes each call with the same format, scene and size give the same picture.
    Picture picture{width, height, {}};
    uint32_t seed = 7;
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x) {
            Pixel pixel;
            for (int c = 0; c < format.Channels(); ++c)
                pixel.colour[c] = Noise(seed) & format.Max();
            const uint32_t alpha = scene.alpha(x, y, Noise(seed));
            // For 16 bits the scene's byte becomes the high byte and a random low byte is added,
            // so results must not depend on the low byte.
            pixel.alpha = format.depth == 16 ? alpha << 8 | (Noise(seed) & 0xFF) : alpha;
            picture.pixels.push_back(pixel);
        }
    return picture;
}

// 16-bit samples go out high byte first, as PNG stores them.
void PutSample(Bytes& out, const Format& format, uint32_t value)
{
    if (format.depth == 16) out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

// Interleaves colour then alpha per pixel, the layout of PNG colour types 4 and 6.
Bytes Encode(const Format& format, Picture picture)
{
    Bytes rows;
    for (int32_t y = 0; y < picture.height; ++y) {
        // Filter type 0 (None) before each row, so the samples are stored as they are.
        rows.push_back(0);
        for (int32_t x = 0; x < picture.width; ++x) {
            const Pixel& pixel = picture.At(x, y);
            for (int c = 0; c < format.Channels(); ++c) PutSample(rows, format, pixel.colour[c]);
            PutSample(rows, format, pixel.alpha);
        }
    }
    return MakePng(uint32_t(picture.width), uint32_t(picture.height), format.depth,
                   format.colorType, rows);
}

// What the planes hold, in the model's terms.
Picture Planes(const Format& format, const TPNGObject& image)
{
    // Read back from the decoded planes, not from the file, so the comparison covers what later
    // drawing and saving use.
    Picture picture{image.Width(), image.Height(), {}};
    const int channels = format.Channels();
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x) {
            Pixel pixel;
            for (int c = 0; c < channels; ++c) {
                // RGB planes hold blue, green, red.
                const int32_t at = channels * x + (channels - 1 - c);
                // For 16-bit images the colour plane holds the high byte and the extra plane the
                // low byte at the same offset.
                pixel.colour[c] = image.ImageRow(y)[at];
                if (format.depth == 16)
                    pixel.colour[c] = pixel.colour[c] << 8 | image.ExtraRow(y)[at];
            }
            // Only the high byte of 16-bit alpha is read, matching Model's AlphaByte.
            pixel.alpha = image.AlphaRow(y)[x];
            picture.pixels.push_back(pixel);
        }
    return picture;
}

// A named set of clean-up options, so failures say which one ran.
struct Operation {
    const char* name;
    CleanupOptions options;
};

std::vector<Operation> Operations()
{
    std::vector<Operation> operations;
    // The aggregates read in order fill, colour, ring limit, binary alpha, as the later calls
    // spell out: Bleed0 runs no ring and Bleed2 two rings.
    const std::pair<const char*, CleanupOptions> fills[] = {
        {"Blacken", {}},
        {"Fill", {HiddenFill::Colour, 0x3366CC}},
        {"Bleed", {HiddenFill::Bleed}},
        {"Bleed0", {HiddenFill::Bleed, 0, 0}},
        {"Bleed2", {HiddenFill::Bleed, 0, 2}},
        {"Clear", {HiddenFill::Clear}},
    };
    // Every fill is run twice, without and with binary alpha, giving twelve operations.
    for (bool binary : {false, true})
        for (auto [name, options] : fills) {
            options.binaryAlpha = binary;
            operations.push_back({name, options});
        }
    return operations;
}

// --- Per-pixel images ------------------------------------------------------

const Format kFormats[] = {
    {"Rgba8", 6, 8},
    {"Rgba16", 6, 16},
    {"GreyAlpha8", 4, 8},
    {"GreyAlpha16", 4, 16},
};

// One case per format and scene pair: four formats by four scenes.
class CleanupPerPixel : public ::testing::TestWithParam<std::tuple<Format, Scene>> {};

TEST_P(CleanupPerPixel, MatchesTheModel)
{
    const auto& [format, scene] = GetParam();
    const Picture original = MakePicture(format, scene);
    TPNGObject source;
    ReadBytes(source, Encode(format, original));
    // At threshold 0 nothing is hidden, so the model only reduces alpha to its plane byte; a
    // mismatch here lies in the fixture or the decoder, not in the clean-up.
    uint64_t none = 0;
    ASSERT_EQ(Planes(format, source).pixels, Model(format, original, 0, {}, none).pixels)
        << "the fixture decodes as the model holds it";
    for (const Operation& operation : Operations())
        for (int threshold : {0, 1, 128, 255}) {
            SCOPED_TRACE(std::string(operation.name) +
                         (operation.options.binaryAlpha ? "+binary" : "") + " at " +
                         std::to_string(threshold));
            uint64_t hidden = 0;
            const Picture expected =
                Model(format, original, uint8_t(threshold), operation.options, hidden);
            TPNGObject image;
            // Each run starts from a fresh copy of the decoded source, so no run sees another's
            // changes.
            image.CopyFrom(&source);
            const CleanupResult result = ApplyCleanup(image, uint8_t(threshold), operation.options);
            EXPECT_EQ(result.status, CleanupStatus::Applied);
            EXPECT_EQ(result.hiddenPixels, hidden);
            // The pixel count covers the whole 37 x 9 image, hidden or not.
            EXPECT_EQ(result.pixels, 37u * 9u);
            const Picture actual = Planes(format, image);
            // ASSERT stops the run at the first wrong pixel; the index is shown as x = i % 37, y =
            // i / 37.
            for (size_t i = 0; i < expected.pixels.size(); ++i)
                ASSERT_EQ(actual.pixels[i], expected.pixels[i])
                    << "pixel (" << i % 37 << ", " << i / 37 << ")";
        }
}

// Case names join format and scene, such as Rgba8Mixed.
INSTANTIATE_TEST_SUITE_P(EveryFormat, CleanupPerPixel,
                         ::testing::Combine(::testing::ValuesIn(kFormats),
                                            ::testing::ValuesIn(kScenes)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    std::get<1>(info.param).name;
                         });

// Two visible pixels with three hidden ones between: the ends come first,
// the middle from both of them in the second ring.
TEST(Bleed, GrowsRingByRingFromTheVisiblePixels)
{
    // A filter byte and five RGBA pixels: (10, 20, 30) opaque, three at alpha 0 with colour 9,
    // then (50, 60, 70) opaque; at threshold 128 the middle three are hidden.
    const Bytes row = {0, 10, 20, 30, 255, 9, 9, 9, 0, 9, 9, 9, 0, 9, 9, 9, 0, 50, 60, 70, 255};
    TPNGObject source;
    ReadBytes(source, MakePng(5, 1, 8, 6, row));
    // Reads red at byte 3x + 2 of each pixel, as the colour plane stores blue, green, red.
    auto reds = [](const TPNGObject& image) {
        Bytes values;
        for (int32_t x = 0; x < 5; ++x) values.push_back(image.ImageRow(0)[3 * x + 2]);
        return values;
    };
    for (const auto& [limit, expected] :
         {std::pair{-1, Bytes{10, 10, 30, 50, 50}}, {1, Bytes{10, 10, 0, 50, 50}}}) {
        TPNGObject image;
        image.CopyFrom(&source);
        ApplyCleanup(image, 128, {HiddenFill::Bleed, 0, limit});
        EXPECT_EQ(reds(image), expected) << "limit " << limit;
    }
}

// Visible spots far apart on larger images: rings many times the small
// scenes' and more than a sweep takes at once, that meet between the spots.
// A large image after a small one and back, as buffers are kept between calls.
// A long strip from one spot has rings past 255 and 510, where a ring kept in
// a byte would wrap.
TEST(Bleed, MatchesTheModelOverManyRings)
{
    // Spots at (3, 4), (140, 80) and x 60..64 on row 40; every other alpha is 0..127, so at
    // threshold 128 only the spots are visible.
    const Scene spots{"Spots", [](int32_t x, int32_t y, uint32_t noise) {
                          const bool spot = (x == 3 && y == 4) || (x == 140 && y == 80) ||
                                            (x >= 60 && x <= 64 && y == 40);
                          return spot ? 255u : noise & 0x7F;
                      }};
    // One 8-bit RGBA and one 16-bit grey format, covering both channel counts and both depths.
    for (const Format& format : {kFormats[0], kFormats[3]})
        for (const auto& [width, height] : {std::pair{150, 130}, {41, 7}, {147, 129}, {700, 6}}) {
            const Picture original = MakePicture(format, spots, width, height);
            TPNGObject source;
            ReadBytes(source, Encode(format, original));
            // Unbounded rings, and a limit of 40 that leaves far pixels black.
            for (const int32_t limit : {-1, 40}) {
                SCOPED_TRACE(std::string(format.name) + " " + std::to_string(width) + " x " +
                             std::to_string(height) + " limit " + std::to_string(limit));
                uint64_t hidden = 0;
                const CleanupOptions options{HiddenFill::Bleed, 0, limit};
                const Picture expected = Model(format, original, 128, options, hidden);
                TPNGObject image;
                image.CopyFrom(&source);
                ApplyCleanup(image, 128, options);
                const Picture actual = Planes(format, image);
                for (size_t i = 0; i < expected.pixels.size(); ++i)
                    ASSERT_EQ(actual.pixels[i], expected.pixels[i])
                        << "pixel (" << i % size_t(width) << ", " << i / size_t(width) << ")";
            }
        }
}

// The tallest image there can be, with rings reaching its last row: where a
// sweep meets that row, the rows still to fill lie at the edge of what a
// pixel's place in the ring lists can say.
TEST(Bleed, FillsTheLastRowsOfTheTallestImage)
{
    // A single visible pixel at (0, 65530) in a 2 x 65535 image; the last row, 65534, is four
    // rings below it.
    const Scene spot{"LowSpot", [](int32_t x, int32_t y, uint32_t noise) {
                         return x == 0 && y == 65530 ? 255u : noise & 0x7F;
                     }};
    for (const Format& format : {kFormats[0], kFormats[3]}) {
        SCOPED_TRACE(format.name);
        // Both columns of every row come from the same seeded noise, so the picture is the same
        // for both formats but for the sample widths.
        const Picture original = MakePicture(format, spot, 2, 65535);
        TPNGObject image;
        ReadBytes(image, Encode(format, original));
        uint64_t hidden = 0;
        // A limit of 8 fills rows 65522 to 65534 and leaves the rows above black, so both the
        // capped edge and the image's end are checked.
        const CleanupOptions options{HiddenFill::Bleed, 0, 8};
        const Picture expected = Model(format, original, 128, options, hidden);
        ApplyCleanup(image, 128, options);
        const Picture actual = Planes(format, image);
        for (size_t i = 0; i < expected.pixels.size(); ++i)
            ASSERT_EQ(actual.pixels[i], expected.pixels[i])
                << "pixel (" << i % 2 << ", " << i / 2 << ")";
    }
}

// A tall image split into bands of rows filled at once: rings cross the
// bands' boundaries both ways and in many sweeps, and the boundaries move
// with where each sweep's pixels lie. Any number of bands gives the model's
// result.
TEST(Bleed, BandsOfRowsMatchTheModel)
{
    // Spots near the middle row on both sides, whose rings reach far across.
    const Scene spots{"TallSpots", [](int32_t x, int32_t y, uint32_t noise) {
                          // Spots at (2, 3), (75, 205), x 10..40 on row 265 and x 45 on rows
                          // 212..216; all else is below 128.
                          const bool spot = (x == 2 && y == 3) || (x == 75 && y == 205) ||
                                            (x >= 10 && x <= 40 && y == 265) ||
                                            (x == 45 && y >= 212 && y <= 216);
                          return spot ? 255u : noise & 0x7F;
                      }};
    for (const Format& format : {kFormats[0], kFormats[3]}) {
        const Picture original = MakePicture(format, spots, 83, 419);
        TPNGObject source;
        ReadBytes(source, Encode(format, original));
        for (const int32_t limit : {-1, 70}) {
            uint64_t hidden = 0;
            const Picture expected =
                Model(format, original, 128, {HiddenFill::Bleed, 0, limit}, hidden);
            // The same expected picture for each thread count, so splitting the rows into bands
            // may not change any pixel.
            for (const int32_t threads : {1, 2, 3, 6}) {
                SCOPED_TRACE(std::string(format.name) + " limit " + std::to_string(limit) + ", " +
                             std::to_string(threads) + " threads");
                TPNGObject image;
                image.CopyFrom(&source);
                const TChunkIHDR& header = image.HeaderChunk();
                // Built from the alpha plane and the threshold before the clean-up runs.
                HiddenBleed bleed(header.AlphaPlane, header.Width, header.Height, 128, threads);
                // Default options blacken the hidden pixels, the state Model starts its bleed
                // from; the rings are then run by Fill with the thread count.
                ApplyCleanup(image, 128, {});
                // Starts at row 0 with a negative stride, so each following row lies RowStride
                // bytes before the one above it.
                bleed.Fill({image.ImageRow(0), image.ExtraRow(0), -std::ptrdiff_t{header.RowStride},
                            format.Channels()},
                           limit, threads);
                const Picture actual = Planes(format, image);
                for (size_t i = 0; i < expected.pixels.size(); ++i)
                    ASSERT_EQ(actual.pixels[i], expected.pixels[i])
                        << "pixel (" << i % 83 << ", " << i / 83 << ")";
            }
        }
    }
}

// The alpha plane holds the high byte of 16-bit alpha; the low bytes, where a
// plane holds them, change with it.
TEST(CleanupRow, SetsTheLowBytesOfAlphaWhereAlphaChanges)
{
    // 20 pixels, not a multiple of 3, so the hidden pattern ends mid-cycle.
    constexpr int32_t kWidth = 20;
    for (const AlphaChange change : {AlphaChange::ClearHidden, AlphaChange::Binary}) {
        // Low alpha bytes start at 0x55, so any change to them shows.
        Bytes colour(3 * kWidth, 77), alpha(kWidth), alphaLow(kWidth, 0x55);
        for (int32_t x = 0; x < kWidth; ++x) alpha[x] = x % 3 == 0 ? 10 : 200;
        // Threshold 100 on three colour channels: alpha 10 is hidden, 200 is not.
        const CleanupRowPass pass({100, 3, {}, {}, change});
        const int32_t hidden =
            pass({colour.data(), nullptr, alpha.data(), alphaLow.data()}, kWidth);
        // x % 3 == 0 for x = 0, 3, ..., 18: seven hidden pixels.
        EXPECT_EQ(hidden, 7);
        for (int32_t x = 0; x < kWidth; ++x) {
            // Binary raises visible alpha to 255 whole, so the low byte becomes 0xFF; ClearHidden
            // leaves visible pixels' low bytes at 0x55.
            const uint8_t kept = change == AlphaChange::Binary ? 0xFF : 0x55;
            EXPECT_EQ(alphaLow[x], x % 3 == 0 ? 0 : kept) << x;
            EXPECT_EQ(alpha[x], x % 3 == 0 ? 0 : change == AlphaChange::Binary ? 255 : 200) << x;
        }
    }
}

// --- Indexed images --------------------------------------------------------

struct PaletteModel {
    // Three bytes per entry, red, green, blue.
    Bytes palette;       // PLTE data
    // One alpha byte per entry; entries past its end are opaque.
    Bytes transparency;  // tRNS data
};

// The PLTE and tRNS a clean-up leaves, and how many pixels are hidden.
PaletteModel ModelPalette(PaletteModel model, const Bytes& indexes, uint8_t threshold,
                          const CleanupOptions& options, uint64_t& hiddenCount)
{
    hiddenCount = 0;
    // A pixel counts as hidden only if its index has a tRNS entry below the threshold; indexes
    // past tRNS never do.
    for (uint8_t index : indexes)
        if (index < model.transparency.size() && model.transparency[index] < threshold)
            ++hiddenCount;
    // Only entries that tRNS covers can change; the colour of an entry past tRNS is kept even with
    // binary alpha.
    for (size_t i = 0; i < model.transparency.size(); ++i) {
        uint8_t& alpha = model.transparency[i];
        const bool hidden = alpha < threshold;
        if (hidden) {
            // Blacken and Clear write black; the fill colour is used as given, with no grey step,
            // because palette entries are RGB.
            const uint32_t colour = options.fill == HiddenFill::Colour ? options.colour : 0;
            // The packed colour is split high byte first: 0x3366CC gives 0x33, 0x66, 0xCC.
            model.palette[3 * i] = uint8_t(colour >> 16);
            model.palette[3 * i + 1] = uint8_t(colour >> 8);
            model.palette[3 * i + 2] = uint8_t(colour);
        }
        // Hidden entries drop to 0 under Clear or binary alpha; with binary, every other covered
        // entry rises to 255. Otherwise alpha stays.
        if (hidden && (options.fill == HiddenFill::Clear || options.binaryAlpha))
            alpha = 0;
        else if (options.binaryAlpha)
            alpha = 255;
    }
    return model;
}

// The first chunk of that type, or empty when there is none, so a dropped chunk compares equal to
// an empty expected one.
Bytes ChunkOf(const Bytes& png, const std::string& type)
{
    for (const ParsedChunk& chunk : ParseChunks(png))
        if (chunk.type == type) return chunk.data;
    return {};
}

// 13 pixels at each index depth; the last palette entry lies beyond tRNS.
TEST(CleanupPalette, ChangesTheEntriesAndTheirAlphaAsTheModelDoes)
{
    // Every indexed bit depth, so packing of 8, 4, 2 and 1 indexes per byte is covered.
    for (const uint8_t depth : {1, 2, 4, 8}) {
        // Depth 1 can address only two entries.
        const uint32_t entries = depth == 1 ? 2 : 4;
        // Four entries with tRNS {0, 100, 254}, leaving entry 3 opaque; or two with tRNS {100},
        // leaving entry 1 opaque.
        const PaletteModel original =
            entries == 4
                ? PaletteModel{{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}, {0, 100, 254}}
                : PaletteModel{{10, 20, 30, 40, 50, 60}, {100}};
        Bytes indexes, row = {0};
        // (7x + x / 3) % entries spreads the indexes: for four entries, x = 0, 1, 2, 3 give 0, 3,
        // 2, 2.
        for (int x = 0; x < 13; ++x) indexes.push_back(uint8_t((x * 7 + x / 3) % entries));
        // Packs 8 / depth indexes per byte, first pixel in the high bits; the last byte is padded
        // with index 0. At depth 4, 13 pixels take 7 bytes.
        for (int x = 0; x < 13; x += 8 / depth) {
            uint8_t packed = 0;
            for (int i = 0; i < 8 / depth; ++i)
                packed |= uint8_t((x + i < 13 ? indexes[x + i] : 0) << (8 - depth * (i + 1)));
            row.push_back(packed);
        }
        const Bytes png = PngBuilder()
                              .Signature()
                              .Ihdr(13, 1, depth, 3)
                              .Chunk("PLTE", original.palette)
                              .Chunk("tRNS", original.transparency)
                              .Idat(row)
                              .Iend()
                              .Data();
        TPNGObject source;
        ReadBytes(source, png);
        for (const Operation& operation : Operations()) {
            // Bleed is refused for indexed images; the test below covers that.
            if (operation.options.fill == HiddenFill::Bleed) continue;
            // 100 and 101 sit on both sides of the entry with alpha 100: strict comparison keeps
            // it at 100 and hides it at 101.
            for (int threshold : {0, 100, 101, 255}) {
                SCOPED_TRACE("depth " + std::to_string(depth) + ", " + operation.name +
                             (operation.options.binaryAlpha ? "+binary" : "") + " at " +
                             std::to_string(threshold));
                uint64_t hidden = 0;
                const PaletteModel expected =
                    ModelPalette(original, indexes, uint8_t(threshold), operation.options, hidden);
                TPNGObject image;
                image.CopyFrom(&source);
                const CleanupResult result =
                    ApplyCleanup(image, uint8_t(threshold), operation.options);
                EXPECT_EQ(result.status, CleanupStatus::Applied);
                EXPECT_EQ(result.hiddenPixels, hidden);
                EXPECT_EQ(result.pixels, 13u);
                // Checked as saved, so the chunks written out carry the change.
                const Bytes saved = WriteBytes(image);
                EXPECT_EQ(ChunkOf(saved, "PLTE"), expected.palette);
                EXPECT_EQ(ChunkOf(saved, "tRNS"), expected.transparency);
                // Drawing reads the colour table, not PLTE.
                for (uint32_t i = 0; i < entries; ++i) {
                    // The colour table must follow PLTE too, or the image would be drawn with the
                    // old colours.
                    const RGBQUAD& drawn = image.HeaderChunk().DibHeader.bmiColors[i];
                    EXPECT_EQ((Bytes{drawn.rgbRed, drawn.rgbGreen, drawn.rgbBlue}),
                              Bytes(expected.palette.begin() + 3 * i,
                                    expected.palette.begin() + 3 * i + 3));
                }
            }
        }
    }
}

TEST(CleanupPalette, BleedIsRefusedAndLeavesTheImageAsItWas)
{
    // Two 8-bit indexed pixels using entry 0 (transparent) and entry 1 (opaque).
    const Bytes png = PngBuilder()
                          .Signature()
                          .Ihdr(2, 1, 8, 3)
                          .Chunk("PLTE", {1, 2, 3, 4, 5, 6})
                          .Chunk("tRNS", {0, 255})
                          .Idat({0, 0, 1})
                          .Iend()
                          .Data();
    TPNGObject image;
    ReadBytes(image, png);
    // One image serves both runs, so the second also shows the first changed nothing.
    const Bytes before = WriteBytes(image);
    for (const bool binary : {false, true}) {
        // Refused with or without binary alpha, and the pixel count is still reported.
        const CleanupResult result = ApplyCleanup(image, 128, {HiddenFill::Bleed, 0, -1, binary});
        EXPECT_EQ(result.status, CleanupStatus::PaletteNoBleed);
        EXPECT_EQ(result.pixels, 2u);
        EXPECT_EQ(WriteBytes(image), before);
    }
}

// A binary table with one translucent entry is drawn through a key colour;
// after the clean-up the flag says what reading the saved table would.
TEST(CleanupPalette, TransparencyKindFollowsTheNewTable)
{
    // Three pixels, one per entry, with alpha 0, 100 and 200.
    const Bytes png = PngBuilder()
                          .Signature()
                          .Ihdr(3, 1, 8, 3)
                          .Chunk("PLTE", {1, 2, 3, 4, 5, 6, 7, 8, 9})
                          .Chunk("tRNS", {0, 100, 200})
                          .Idat({0, 0, 1, 2})
                          .Iend()
                          .Data();
    TPNGObject image;
    ReadBytes(image, png);
    ASSERT_EQ(image.TransparencyKind(), TransparencyKind::Partial);
    // Threshold 150 with binary alpha turns the table into {0, 0, 255}, which still reads as
    // Partial.
    ApplyCleanup(image, 150, {HiddenFill::Blacken, 0, -1, true});
    TPNGObject reread;
    ReadBytes(reread, WriteBytes(image));
    EXPECT_EQ(reread.TransparencyKind(), TransparencyKind::Partial);
    // The flag in memory must agree with what reading the saved file gives.
    EXPECT_EQ(image.TransparencyKind(), reread.TransparencyKind());

    // Reloads the original file into the same object before the second clean-up.
    ReadBytes(image, png);
    // Threshold 50 hides only the entry with alpha 0, giving {0, 255, 255}, read as Binary both in
    // memory and after saving.
    ApplyCleanup(image, 50, {HiddenFill::Blacken, 0, -1, true});
    ReadBytes(reread, WriteBytes(image));
    EXPECT_EQ(reread.TransparencyKind(), TransparencyKind::Binary);
    EXPECT_EQ(image.TransparencyKind(), TransparencyKind::Binary);
}

// --- Images without alpha --------------------------------------------------

TEST(Cleanup, LeavesImagesWithoutAlphaAndEmptyImagesAlone)
{
    TPNGObject empty;
    // An image never read has no alpha; only the status is checked.
    EXPECT_EQ(ApplyCleanup(empty, 128, {HiddenFill::Clear}).status, CleanupStatus::NoAlpha);
    TPNGObject rgb;
    // Colour type 2, RGB without alpha: two pixels after the filter byte.
    ReadBytes(rgb, MakePng(2, 1, 8, 2, {0, 1, 2, 3, 4, 5, 6}));
    const Bytes before = WriteBytes(rgb);
    // The strongest options, threshold 255 with Clear and binary, still change nothing and hide no
    // pixel, while the pixel count is reported.
    const CleanupResult result = ApplyCleanup(rgb, 255, {HiddenFill::Clear, 0, -1, true});
    EXPECT_EQ(result.status, CleanupStatus::NoAlpha);
    EXPECT_EQ(result.hiddenPixels, 0u);
    EXPECT_EQ(result.pixels, 2u);
    EXPECT_EQ(WriteBytes(rgb), before);
}

}  // namespace
}  // namespace draxl::test
