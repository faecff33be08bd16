// The optimised write's lossless reductions: each format change taken when
// every pixel allows it and refused by one pixel that does not, with libpng
// expanding both files to 16-bit RGBA as the judge of "the same pixels", and
// the chunks that name samples or palette entries following the format.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>

#include "LibpngOracle.h"
#include "png/png.h"
#include "support/ImageHelpers.h"

namespace draxl::test {
namespace {

// Channel values go unchanged into samples of the source's depth, so 8-bit sources use 0 to 255
// and 16-bit ones 0 to 65535; Pixels keeps only the channels the colour type has.
struct Rgba {
    uint16_t red, green, blue, alpha;
};

// A source image: its format, its chunks before the image data, and its
// pixels given as the format's own samples (indexes for a palette).
struct Source {
    // PNG colour type code of the source: 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA.
    uint8_t colorType;
    uint8_t bitDepth;
    // Written in this order between IHDR and IDAT; a palette source carries its PLTE here.
    std::vector<std::pair<std::string, Bytes>> chunks;
    // kSide × kSide × ChannelsOf(colorType) values, row by row; each must fit in bitDepth bits,
    // since packing ORs it into a byte shared with its neighbours.
    std::vector<uint16_t> samples;
};

// 32 × 32 gives 1024 pixels, so pixel 100 of ExceptOne sits in row 3, column 4.
constexpr uint32_t kSide = 32;

// Builds the unfiltered IDAT payload: each row is a zero filter byte (None) followed by the
// samples, 16-bit ones big-endian and smaller ones packed from the high bit down.
Bytes PackScanlines(const Source& source)
{
    const int channels = ChannelsOf(source.colorType);
    const size_t perRow = size_t{kSide} * channels;
    // Packed bytes per row without the filter byte: 32 RGB pixels at 8 bits take 96, and 32 grey
    // pixels at 1 bit take (32 + 7) / 8 = 4.
    const size_t rowBytes = (perRow * source.bitDepth + 7) / 8;
    Bytes scanlines;
    for (uint32_t y = 0; y < kSide; ++y) {
        // Zero-filled, so byte 0 is filter type None and the ORs below start from clear bits.
        Bytes row(rowBytes + 1, 0);
        for (size_t i = 0; i < perRow; ++i) {
            const uint16_t sample = source.samples[y * perRow + i];
            if (source.bitDepth == 16) {
                row[1 + 2 * i] = uint8_t(sample >> 8);
                row[2 + 2 * i] = uint8_t(sample);
            } else {
                const size_t bit = i * source.bitDepth;
                // The shift places the sample counting from the high bit: at depth 4, sample 1 has
                // bit 4 and shift 0, so it lands in the low nibble of byte 0.
                row[1 + bit / 8] |= uint8_t(sample << (8 - source.bitDepth - bit % 8));
            }
        }
        scanlines.insert(scanlines.end(), row.begin(), row.end());
    }
    return scanlines;
}

// A plain source is the builder's bytes as they stand, unfiltered and not interlaced; only
// interlace 1 goes through a read and a write.
Bytes Encode(const Source& source, uint8_t interlace = 0)
{
    PngBuilder builder;
    builder.Signature().Ihdr(kSide, kSide, source.bitDepth, source.colorType);
    for (const auto& [type, body] : source.chunks) builder.Chunk(type, body);
    builder.Idat(PackScanlines(source)).Iend();
    if (interlace == 0) return builder.Data();
    // Interlaced sources come from our own plain write of the same image.
    TPNGObject image;
    image.ExactSamples = true;
    ReadBytes(image, builder.Data());
    // Set after the read, so the write emits Adam7 passes of the same samples.
    image.InterlaceMode = 1;
    return WriteBytes(image);
}

// One linear congruential step; the low 8 bits, which have the shortest period, are dropped, and
// 24 bits are returned.
uint32_t Noise(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// kSide² pixels from pick(i, noise), as samples of a colour type.
Source Pixels(uint8_t colorType, uint8_t bitDepth,
              const std::function<Rgba(uint32_t, uint32_t)>& pick)
{
    Source source{colorType, bitDepth, {}, {}};
    // Each call restarts at 1, so a pick and its ExceptOne variant see the same noise at every
    // pixel.
    uint32_t state = 1;
    for (uint32_t i = 0; i < kSide * kSide; ++i) {
        // Noise is drawn before pick even for pixel 100, so the stream stays aligned and only that
        // pixel differs.
        const Rgba pixel = pick(i, Noise(state));
        // Type 0 keeps red only, so grey picks put the level in red; any type other than 0, 2 and
        // 4 takes all four channels.
        switch (colorType) {
            case 0:
                source.samples.push_back(pixel.red);
                break;
            case 2:
                source.samples.insert(source.samples.end(), {pixel.red, pixel.green, pixel.blue});
                break;
            case 4:
                source.samples.insert(source.samples.end(), {pixel.red, pixel.alpha});
                break;
            default:
                source.samples.insert(source.samples.end(),
                                      {pixel.red, pixel.green, pixel.blue, pixel.alpha});
        }
    }
    return source;
}

// Repeats the low byte in both halves, so 0x12 becomes 0x1212, the 16-bit value of 8-bit 0x12;
// such samples lose nothing when cut to 8 bits.
uint16_t Wide(uint32_t byte)
{
    return uint16_t((byte & 0xFF) * 257);
}

Rgba Opaque(uint32_t noise)
{
    // Three noise bytes as red, green and blue, with 8-bit opaque alpha.
    return {uint16_t(noise & 0xFF), uint16_t(noise >> 8 & 0xFF), uint16_t(noise >> 16 & 0xFF), 255};
}

// One pixel (the 100th) changed, to break what the others allow.
std::function<Rgba(uint32_t, uint32_t)> ExceptOne(std::function<Rgba(uint32_t, uint32_t)> pick,
                                                  Rgba breaker)
{
    // Copies pick and breaker into the lambda, so the result outlives the arguments.
    return [=](uint32_t i, uint32_t noise) { return i == 100 ? breaker : pick(i, noise); };
}

const auto kNoisyOpaque = [](uint32_t, uint32_t noise) { return Opaque(noise); };
// Every 7th pixel transparent in one colour.
const auto kKeyed = [](uint32_t i, uint32_t noise) {
    // OR 0x80 keeps every opaque red at 128 or more, so no opaque pixel has the key colour 9, 9, 9
    // and a tRNS key can stand for the transparent ones.
    return i % 7 == 0 ? Rgba{9, 9, 9, 0} : Opaque(noise | 0x80);
};
const auto kWideNoise = [](uint32_t, uint32_t noise) {
    // Every channel repeats its byte; alpha takes other noise bits and varies, so RGBA at 8 bits
    // is the furthest reduction.
    return Rgba{Wide(noise), Wide(noise >> 8), Wide(noise >> 16), Wide(noise >> 3)};
};
const auto kGreyLevels = [](uint32_t i, uint32_t) {
    // The 1024 pixels run through all 256 levels four times, so no lower grey depth or small
    // palette holds them.
    const auto level = uint16_t(i % 256);
    return Rgba{level, level, level, 255};
};
const auto kGreyTranslucent = [](uint32_t i, uint32_t noise) {
    const auto level = uint16_t(i % 256);
    // Alpha varies with the noise while the colour stays grey, so only the grey-and-alpha type
    // fits.
    return Rgba{level, level, level, uint16_t(noise & 0xFF)};
};
// Five colours, one of them translucent.
const auto kFiveColours = [](uint32_t, uint32_t noise) {
    const Rgba colours[] = {{200, 10, 10, 255},
                            {10, 200, 10, 255},
                            {10, 10, 200, 255},
                            {90, 90, 10, 128},
                            {250, 250, 0, 255}};
    // Five entries exceed the four a 2-bit palette holds, so 4 bits is the smallest palette depth.
    return colours[noise % 5];
};
const auto kTwoColours = [](uint32_t, uint32_t noise) {
    return noise % 2 ? Rgba{200, 10, 10, 255} : Rgba{10, 10, 200, 255};
};
const auto kSixteenGreys = [](uint32_t, uint32_t noise) {
    // Levels 0, 17, ..., 255 are the 8-bit values of the sixteen 4-bit greys, since a 4-bit sample
    // v scales to v × 17.
    const auto level = uint16_t(noise % 16 * 17);
    return Rgba{level, level, level, 255};
};
const auto kBlackAndWhite16 = [](uint32_t, uint32_t noise) {
    // 0 and 65535 are the 16-bit values of 1-bit black and white.
    const auto level = uint16_t(noise % 2 * 65535);
    return Rgba{level, level, level, 65535};
};

struct Case {
    const char* name;
    Source source;
    // colorType and bitDepth are what the optimised file's IHDR must show.
    uint8_t colorType;  // written
    uint8_t bitDepth;
};

std::vector<Case> Cases()
{
    // Each refusing case follows its taking case with the same pick and a breaker at pixel 100:
    // alpha 254 is not opaque, Wide(7) + 1 has a low byte unlike its high byte, level 1 is no
    // multiple of 17, and 255 at 16 bits has high byte 0.
    return {
        {"opaque RGBA loses its alpha", Pixels(6, 8, kNoisyOpaque), 2, 8},
        {"one translucent pixel keeps it", Pixels(6, 8, ExceptOne(kNoisyOpaque, {1, 2, 3, 254})), 6,
         8},
        {"16 bits repeating their high byte take 8", Pixels(6, 16, kWideNoise), 6, 8},
        {"one low byte of its own keeps 16",
         Pixels(6, 16, ExceptOne(kWideNoise, {Wide(5), Wide(6), uint16_t(Wide(7) + 1), 0})), 6, 16},
        {"one transparent colour becomes a key", Pixels(6, 8, kKeyed), 2, 8},
        {"an opaque pixel of the key colour keeps alpha",
         Pixels(6, 8, ExceptOne(kKeyed, {9, 9, 9, 255})), 6, 8},
        {"a second transparent colour keeps alpha", Pixels(6, 8, ExceptOne(kKeyed, {8, 9, 9, 0})),
         6, 8},
        {"grey RGB becomes grey", Pixels(2, 8, kGreyLevels), 0, 8},
        {"one coloured pixel keeps RGB", Pixels(2, 8, ExceptOne(kGreyLevels, {1, 2, 3, 255})), 2,
         8},
        {"grey RGBA becomes grey and alpha", Pixels(6, 8, kGreyTranslucent), 4, 8},
        {"five colours take a 4-bit palette", Pixels(6, 8, kFiveColours), 3, 4},
        {"two colours take a 1-bit palette", Pixels(2, 8, kTwoColours), 3, 1},
        {"sixteen grey levels take 4 bits", Pixels(0, 8, kSixteenGreys), 0, 4},
        {"a seventeenth level keeps 8", Pixels(0, 8, ExceptOne(kSixteenGreys, {1, 1, 1, 255})), 0,
         8},
        {"black and white take 1 bit", Pixels(0, 16, kBlackAndWhite16), 0, 1},
        {"a grey of 16 bits of its own keeps 16",
         Pixels(0, 16, ExceptOne(kBlackAndWhite16, {255, 255, 255, 65535})), 0, 16},
    };
}

struct Header {
    uint8_t colorType, bitDepth, interlace;
};

// Takes the first chunk as IHDR and reads its standard body offsets: bit depth at 8, colour type
// at 9 and interlace method at 12.
Header HeaderOf(const Bytes& png)
{
    const Bytes body = ParseChunks(png).front().data;
    return {body[9], body[8], body[12]};
}

// Reads the file into a fresh image and writes it optimised into memory; the cases that pass no
// options expect reductions to be taken.
Bytes Optimize(const Bytes& file, const OptimizeOptions& options = {})
{
    TPNGObject image;
    image.ExactSamples = true;
    ReadBytes(image, file);
    TMemoryStream stream;
    WriteOptimized(image, stream, options);
    return stream.Bytes();
}

// Both files are decoded strictly to 16-bit RGBA, so files in different formats compare sample for
// sample; an ASSERT here returns from this helper only.
void ExpectSamePixels(const Bytes& written, const Bytes& source)
{
    const LibpngImage mine = DecodeRgba16WithLibpng(written);
    const LibpngImage theirs = DecodeRgba16WithLibpng(source);
    ASSERT_TRUE(mine.ok) << mine.error;
    ASSERT_TRUE(theirs.ok) << theirs.error;
    EXPECT_EQ(mine.channels, 4);
    // EXPECT_TRUE on the comparison reports a mismatch without printing both sample vectors.
    EXPECT_TRUE(mine.samples == theirs.samples);
}

TEST(FormatReductionTest, EachReductionIsTakenAndRefusedByOnePixel)
{
    // Each case runs plain and interlaced, and the written file must keep the source's interlace
    // method.
    for (const Case& test : Cases()) {
        for (uint8_t interlace : {0, 1}) {
            SCOPED_TRACE(std::string(test.name) + (interlace ? ", interlaced" : ""));
            const Bytes source = Encode(test.source, interlace);
            const Bytes written = Optimize(source);
            const Header header = HeaderOf(written);
            EXPECT_EQ(header.colorType, test.colorType);
            EXPECT_EQ(header.bitDepth, test.bitDepth);
            EXPECT_EQ(header.interlace, interlace);
            ExpectSamePixels(written, source);
        }
    }
}

// Returns a pointer to the first chunk of the type, valid while the vector lives, or nullptr when
// there is none.
const ParsedChunk* FindChunk(const std::vector<ParsedChunk>& chunks, const std::string& type)
{
    for (const ParsedChunk& chunk : chunks)
        if (chunk.type == type) return &chunk;
    return nullptr;
}

// Replaces the source's chunks rather than adding to them.
Source WithChunks(Source source, std::vector<std::pair<std::string, Bytes>> chunks)
{
    source.chunks = std::move(chunks);
    return source;
}

// Only the listed chunks are checked, and each must be present in the written file.
struct ChunkCase {
    const char* name;
    Source source;
    uint8_t colorType;                                    // written
    std::vector<std::pair<std::string, Bytes>> expected;  // absent: empty body
};

// The colour of each palette entry with its hIST frequency.
std::map<std::array<uint8_t, 3>, uint16_t> FrequencyByColour(const std::vector<ParsedChunk>& chunks)
{
    const Bytes& palette = FindChunk(chunks, "PLTE")->data;
    const Bytes& histogram = FindChunk(chunks, "hIST")->data;
    std::map<std::array<uint8_t, 3>, uint16_t> frequencies;
    for (size_t i = 0; i < palette.size() / 3; ++i)
        frequencies[{palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]}] =
            uint16_t(histogram[2 * i] << 8 | histogram[2 * i + 1]);
    return frequencies;
}

TEST(FormatReductionTest, FormatChunksFollowTheFormat)
{
    // Each level is repeated in both bytes, so 16-bit grey RGB can reduce to 8-bit grey.
    const auto wideGreys = [](uint32_t i, uint32_t) {
        const uint16_t level = Wide(i % 256);
        return Rgba{level, level, level, 65535};
    };
    // sBIT has four bytes for RGBA and three for RGB; bKGD has three 16-bit samples for RGB and
    // one for grey, so 0x1414 fits 8 bits while 0x1415 keeps 16. By the PNG naming rule, a
    // lowercase fourth letter marks a chunk safe to copy and an uppercase one marks it unsafe.
    const ChunkCase cases[] = {
        {"RGBA to RGB: sBIT loses alpha, bKGD stays",
         WithChunks(Pixels(6, 8, kNoisyOpaque),
                    {{"sBIT", {5, 6, 5, 8}}, {"bKGD", {0, 10, 0, 20, 0, 30}}}),
         2,
         {{"sBIT", {5, 6, 5}}, {"bKGD", {0, 10, 0, 20, 0, 30}}}},
        {"16-bit RGB to 8-bit grey: one grey sBIT at most 8, bKGD a grey sample",
         WithChunks(Pixels(2, 16, wideGreys),
                    {{"sBIT", {12, 11, 12}}, {"bKGD", {0x14, 0x14, 0x14, 0x14, 0x14, 0x14}}}),
         0,
         {{"sBIT", {8}}, {"bKGD", {0, 0x14}}}},
        {"a coloured background keeps the image in colour",
         WithChunks(Pixels(2, 8, kGreyLevels), {{"bKGD", {0, 1, 0, 2, 0, 3}}}),
         2,
         {{"bKGD", {0, 1, 0, 2, 0, 3}}}},
        {"a background of 16 bits of its own keeps 16",
         WithChunks(Pixels(2, 16, wideGreys), {{"bKGD", {0x14, 0x15, 0x14, 0x15, 0x14, 0x15}}}),
         0,
         {{"bKGD", {0x14, 0x15}}}},
        {"an unknown chunk safe to copy allows the reduction",
         WithChunks(Pixels(6, 8, kNoisyOpaque), {{"prVt", {1, 2}}}),
         2,
         {{"prVt", {1, 2}}}},
        {"an unknown chunk unsafe to copy keeps the format",
         WithChunks(Pixels(6, 8, kNoisyOpaque), {{"prVT", {1, 2}}}),
         6,
         {{"prVT", {1, 2}}}},
        {"an animation keeps the format",
         WithChunks(Pixels(6, 8, kNoisyOpaque),
                    {{"acTL", {0, 0, 0, 1, 0, 0, 0, 0}},
                     // frame 0 is the image: the whole canvas, 1/10 s
                     {"fcTL", {0, 0, 0, 0, 0, 0, 0, kSide, 0, 0, 0,  kSide, 0,
                               0, 0, 0, 0, 0, 0, 0, 0,     1, 0, 10, 0,     0}}}),
         6,
         {{"acTL", {0, 0, 0, 1, 0, 0, 0, 0}}}},
    };
    // Each written file must keep the pixels and show the expected colour type; its bit depth is
    // not checked here.
    for (const ChunkCase& test : cases) {
        SCOPED_TRACE(test.name);
        const Bytes source = Encode(test.source);
        const Bytes written = Optimize(source);
        EXPECT_EQ(HeaderOf(written).colorType, test.colorType);
        ExpectSamePixels(written, source);
        const std::vector<ParsedChunk> chunks = ParseChunks(written);
        for (const auto& [type, body] : test.expected) {
            const ParsedChunk* chunk = FindChunk(chunks, type);
            ASSERT_NE(chunk, nullptr) << type;
            if (!body.empty()) {
                EXPECT_EQ(chunk->data, body) << type;
            }
        }
    }
}

// A background the pixels lack takes an entry of its own, and names the entry
// of its colour wherever the palette puts it.
TEST(FormatReductionTest, PaletteBackgroundNamesItsColour)
{
    // Two colours plus a grey 7 background that no pixel has make three entries, nine PLTE bytes;
    // a 1-bit palette indexes only two, hence depth 2.
    const Bytes written =
        Optimize(Encode(WithChunks(Pixels(2, 8, kTwoColours), {{"bKGD", {0, 7, 0, 7, 0, 7}}})));
    const auto chunks = ParseChunks(written);
    const Bytes& palette = FindChunk(chunks, "PLTE")->data;
    // A palette bKGD body is one byte, the entry index.
    const uint8_t index = FindChunk(chunks, "bKGD")->data.at(0);
    // Bounds the index before slicing the palette.
    ASSERT_LT(3 * index + 2, int(palette.size()));
    EXPECT_EQ(Bytes(palette.begin() + 3 * index, palette.begin() + 3 * index + 3),
              (Bytes{7, 7, 7}));
    EXPECT_EQ(palette.size(), 9u);
    EXPECT_EQ(HeaderOf(written).bitDepth, 2);
}

// Duplicate and unused entries go; their frequencies go with their colours.
TEST(FormatReductionTest, HistogramFollowsThePaletteEntries)
{
    Source source{3, 8, {}, {}};
    // Entries 0 and 2 are both 200, 0, 0, with counts 10 and 30; entry 1 is green with 20, and
    // entry 3 is blue with 40.
    source.chunks = {{"PLTE", {200, 0, 0, 0, 200, 0, 200, 0, 0, 0, 0, 200}},
                     {"hIST", {0, 10, 0, 20, 0, 30, 0, 40}}};
    // Since 7 ≡ 1 mod 3, the indexes cycle 0, 1, 2, and entry 3 is never used.
    for (uint32_t i = 0; i < kSide * kSide; ++i) source.samples.push_back(uint16_t(i * 7 % 3));
    const Bytes file = Encode(source);
    const Bytes written = Optimize(file);
    ExpectSamePixels(written, file);
    // Only two distinct colours remain in use, which 1 bit can index.
    EXPECT_EQ(HeaderOf(written).bitDepth, 1);
    const auto frequencies = FrequencyByColour(ParseChunks(written));
    const std::map<std::array<uint8_t, 3>, uint16_t> expected = {{{200, 0, 0}, 40},
                                                                 {{0, 200, 0}, 20}};
    EXPECT_EQ(frequencies, expected);
}

// Pixels that name no palette entry have no decoded value to keep.
TEST(FormatReductionTest, AnIndexPastThePaletteKeepsTheFormat)
{
    Source source{3, 8, {{"PLTE", {200, 0, 0, 0, 200, 0}}}, {}};
    // The palette has two entries, but i % 3 also gives index 2.
    for (uint32_t i = 0; i < kSide * kSide; ++i) source.samples.push_back(uint16_t(i % 3));
    const Bytes written = Optimize(Encode(source));
    // No pixels are compared here; only the format must stay.
    EXPECT_EQ(HeaderOf(written).colorType, 3);
    EXPECT_EQ(HeaderOf(written).bitDepth, 8);
}

// A profile is for grey or for colour images: the family stays.
TEST(FormatReductionTest, AColourProfileKeepsAColourImageInColour)
{
    // iCCP body: profile name "p", its terminating zero, compression method 0, then the zlib
    // stream of the profile, here 132 zero bytes.
    Bytes profile = {'p', 0, 0};
    const Bytes compressed = ZlibCompress(Bytes(132, 0));
    profile.insert(profile.end(), compressed.begin(), compressed.end());
    const Bytes written =
        Optimize(Encode(WithChunks(Pixels(2, 8, kGreyLevels), {{"iCCP", profile}})));
    // kGreyLevels alone reduces RGB to grey, so the profile is what keeps type 2.
    EXPECT_EQ(HeaderOf(written).colorType, 2);
}

TEST(FormatReductionTest, KeepFormatWritesTheFormatAsRead)
{
    // Without keepFormat, this image reduces to 8 bits.
    const Bytes source = Encode(Pixels(6, 16, kWideNoise));
    const Bytes written = Optimize(source, {.keepFormat = true});
    EXPECT_EQ(HeaderOf(written).colorType, 6);
    EXPECT_EQ(HeaderOf(written).bitDepth, 16);
}

}  // namespace
}  // namespace draxl::test
