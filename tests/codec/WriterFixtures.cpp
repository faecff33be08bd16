/*
 * Builds and checks images for the writer tests. MakeImage assembles an image from header,
 * optional palette, IDAT and IEND chunks, fills its planes with noise seeded from the geometry,
 * and sets the interlace mode. ExpectedSamples turns the planes back into samples in the order
 * libpng reports them. ExpectLibpngDecodes has libpng decode a written file and compares its
 * header fields and samples with the image.
 */
#include "WriterFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "LibpngOracle.h"

namespace draxl::test {

namespace {

// Noise, so that every plane byte (padding bits aside) matters.
void FillPlanes(TChunkIHDR& header, uint32_t seed)
{
    // Each call takes one linear congruential step and returns the top byte, so the same seed
    // always gives the same plane bytes.
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<uint8_t>(seed >> 24);
    };
    for (size_t i = 0; i < header.ColorPlaneBytes(); ++i) header.ColorPlane[i] = next();
    if (header.AlphaPlane != nullptr)
        for (size_t i = 0; i < header.AlphaPlaneBytes(); ++i) header.AlphaPlane[i] = next();
    if (header.ExtraPlane != nullptr)
        for (size_t i = 0; i < header.ColorPlaneBytes(); ++i) header.ExtraPlane[i] = next();
    if (header.AlphaLowPlane != nullptr)
        for (size_t i = 0; i < header.AlphaPlaneBytes(); ++i) header.AlphaLowPlane[i] = next();
}

uint16_t PackedSample(const uint8_t* row, int32_t x, int bits)
{
    // Samples are packed from the most significant bit. For bits 4 and x 3, bit is 12, so the
    // shift is 8 - 4 - 4 = 0 and the mask 15 picks the low nibble of row[1]. The 64-bit product
    // keeps wide rows from overflowing.
    const int64_t bit = int64_t{x} * bits;
    return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
}

}  // namespace

std::string FormatName(Format format)
{
    return "Type" + std::to_string(format.colorType) + "Depth" + std::to_string(format.bitDepth);
}

std::unique_ptr<TPNGObject> MakeImage(int32_t width, int32_t height, Format format,
                                      uint8_t interlace)
{
    auto image = std::make_unique<TPNGObject>();
    auto* header = new TChunkIHDR(*image);
    image->ChunkList().Append(header);
    header->Width = width;
    header->Height = height;
    header->ColorType = format.colorType;
    header->BitDepth = format.bitDepth;
    header->PreparePlanes();
    // For 61x37 the seed is 61 * 31 + 37 = 1928. Noise is written only when PreparePlanes left
    // planes to fill.
    if (header->HasPlanes()) FillPlanes(*header, static_cast<uint32_t>(width * 31 + height));
    if (format.colorType == 3) {
        auto* palette = new TChunkPLTE(*image);
        // The entry count is 2^depth: depth 4 gives 16 entries, and depth 8 gives 256.
        palette->EntryCount = 1 << std::min<int>(format.bitDepth, 8);
        image->ChunkList().Append(palette);
    }
    image->ChunkList().Append(new TChunkIDAT(*image));
    image->ChunkList().Append(new TChunkIEND(*image));
    image->InterlaceMode = interlace;
    return image;
}

std::vector<uint16_t> ExpectedSamples(const TPNGObject& image)
{
    const TChunkIHDR& header = image.HeaderChunk();
    const bool wide = header.BitDepth == 16;
    const auto& map = image.InverseGammaMap;
    auto sample = [wide](int high, int low) { return uint16_t(wide ? high << 8 | low : high); };
    std::vector<uint16_t> samples;
    for (int32_t y = 0; y < header.Height; ++y) {
        const uint8_t* color = image.ImageRow(y);
        const uint8_t* alpha = image.AlphaRow(y);
        const uint8_t* extra = image.ExtraRow(y);
        // At 8 bits this points at the alpha row, but sample ignores its low argument unless wide.
        const uint8_t* alphaLow = wide ? image.AlphaLowRow(y) : image.AlphaRow(y);
        for (int32_t x = 0; x < header.Width; ++x) {
            switch (header.ColorType) {
                case 0:
                case 3:
                    samples.push_back(wide ? sample(color[x], extra[x])
                                           : PackedSample(color, x, header.BitDepth));
                    break;
                case 4:
                    samples.push_back(sample(color[x], wide ? extra[x] : 0));
                    samples.push_back(sample(alpha[x], alphaLow[x]));
                    break;
                default:
                    // The colour plane holds each pixel's bytes in reverse order, so stepping from
                    // byte 2 down yields the samples in file order. Only these colour types pass
                    // through InverseGammaMap.
                    for (int byte = 2; byte >= 0; --byte)
                        samples.push_back(
                            sample(map[color[3 * x + byte]], wide ? map[extra[3 * x + byte]] : 0));
                    if (header.ColorType == 6) samples.push_back(sample(alpha[x], alphaLow[x]));
            }
        }
    }
    return samples;
}

void ExpectLibpngDecodes(const Bytes& png, const TPNGObject& image)
{
    const TChunkIHDR& header = image.HeaderChunk();
    const LibpngImage decoded = DecodeWithLibpng(png);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.width, uint32_t(header.Width));
    EXPECT_EQ(decoded.height, uint32_t(header.Height));
    EXPECT_EQ(decoded.colorType, header.ColorType);
    EXPECT_EQ(decoded.bitDepth, header.BitDepth);
    EXPECT_EQ(decoded.interlace, image.InterlaceMode);
    EXPECT_EQ(decoded.samples, ExpectedSamples(image));
}

}  // namespace draxl::test
