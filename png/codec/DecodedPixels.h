// Pixels as a decoder that expands every format to 16-bit RGBA reads them:
// the common ground on which two formats are compared sample for sample.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace draxl {

// Red, green, blue and alpha from the high 16 bits to the low, each sample
// scaled to 16 bits exactly (bit replication), so that one pixel reads alike
// in every format that can hold it.
using Rgba16 = uint64_t;

constexpr uint16_t kOpaque16 = 0xFFFF;

constexpr Rgba16 MakeRgba16(uint16_t red, uint16_t green, uint16_t blue, uint16_t alpha)
{
    return Rgba16{red} << 48 | Rgba16{green} << 32 | Rgba16{blue} << 16 | alpha;
}
constexpr uint16_t RedOf(Rgba16 pixel)
{
    return uint16_t(pixel >> 48);
}
constexpr uint16_t GreenOf(Rgba16 pixel)
{
    return uint16_t(pixel >> 32);
}
constexpr uint16_t BlueOf(Rgba16 pixel)
{
    return uint16_t(pixel >> 16);
}
constexpr uint16_t AlphaOf(Rgba16 pixel)
{
    return uint16_t(pixel);
}
constexpr Rgba16 WithAlpha(Rgba16 pixel, uint16_t alpha)
{
    return (pixel & ~Rgba16{0xFFFF}) | alpha;
}

// What one step of a bitDepth-bit sample is worth in 16 bits.
constexpr uint16_t SampleStep(int bitDepth)
{
    return uint16_t(0xFFFF / ((1u << bitDepth) - 1));
}

// Channels of a colour type: 1 for grey and indexed images.
int SamplesPerPixel(uint8_t colorType);

// A sample of bitDepth bits scaled to 16; nothing when it exceeds the depth.
std::optional<uint16_t> ScaleSample(uint32_t sample, int bitDepth);

// The sample at index (counting samples, not bytes) of a packed scanline.
uint32_t SampleAt(const uint8_t* row, int64_t index, int bitDepth);
// Writes a sample of bitDepth bits at index; the rest of the byte is kept.
void PutSample(uint8_t* row, int64_t index, int bitDepth, uint32_t sample);

// The format of the scanlines being read and what they need to be decoded:
// the palette with its alpha, and the one colour a key makes transparent.
struct SourceFormat {
    uint8_t colorType = 0;
    uint8_t bitDepth = 0;  // of the scanlines
    std::array<Rgba16, 256> palette{};
    int32_t paletteCount = 0;
    std::optional<Rgba16> key;  // opaque; pixels of this colour read transparent
};

// Decodes a non-interlaced scanline of width pixels. False when a pixel
// names an index past the palette, which has no decoded value.
bool DecodeRow(const SourceFormat& format, const uint8_t* row, int32_t width, Rgba16* out);

}  // namespace draxl
