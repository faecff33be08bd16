/*
 * Reads and writes single samples of packed PNG scanlines at depths of 1, 2, 4, 8 and 16 bits, and
 * expands a whole row to 16-bit RGBA. SampleAt and PutSample find a sample by its bit offset, high
 * bits first within a byte. DecodeRow uses SamplesPerPixel to step over the channels, widens each
 * sample by SampleStep, looks up palette indices, and clears alpha on pixels that match the key.
 */
#include "png/codec/DecodedPixels.h"

namespace draxl {

namespace {

// A sample of any depth scaled to 16 bits by its depth's step.
uint16_t Widen(uint32_t sample, uint16_t step)
{
    // For depth 4 the step is 0xFFFF / 15 = 4369, so 15 becomes 65535 and 1 becomes 4369; a sample
    // that fits its depth never exceeds 0xFFFF.
    return uint16_t(sample * step);
}

}  // namespace

int SamplesPerPixel(uint8_t colorType)
{
    // Colour types 2 (RGB), 4 (grey with alpha) and 6 (RGBA) have several channels; 0, 3 and any
    // unknown value count as one.
    switch (colorType) {
        case 2:
            return 3;
        case 4:
            return 2;
        case 6:
            return 4;
        default:
            return 1;
    }
}

std::optional<uint16_t> ScaleSample(uint32_t sample, int bitDepth)
{
    // A value of 16 at depth 4 is refused here, before the widening could exceed 16 bits.
    if (sample >= (1u << bitDepth)) return std::nullopt;
    return Widen(sample, SampleStep(bitDepth));
}

uint32_t SampleAt(const uint8_t* row, int64_t index, int bitDepth)
{
    if (bitDepth == 8) return row[index];
    if (bitDepth == 16) return uint32_t{row[2 * index]} << 8 | row[2 * index + 1];
    // At depth 2, index 5 starts at bit 10, which is byte 1 with shift 8 - 2 - 2 = 4, so the
    // sample is bits 5 and 4 of row[1].
    const int64_t bit = index * bitDepth;
    const int shift = 8 - bitDepth - int(bit % 8);
    return (row[bit / 8] >> shift) & ((1u << bitDepth) - 1);
}

void PutSample(uint8_t* row, int64_t index, int bitDepth, uint32_t sample)
{
    if (bitDepth == 8) {
        row[index] = uint8_t(sample);
        return;
    }
    if (bitDepth == 16) {
        row[2 * index] = uint8_t(sample >> 8);
        row[2 * index + 1] = uint8_t(sample);
        return;
    }
    const int64_t bit = index * bitDepth;
    const int shift = 8 - bitDepth - int(bit % 8);
    // Only this sample's bits are masked in, so its neighbours in the byte survive; the sample is
    // masked too, so stray high bits cannot spill into them.
    const uint8_t mask = uint8_t(((1u << bitDepth) - 1) << shift);
    uint8_t& byte = row[bit / 8];
    byte = uint8_t((byte & ~mask) | ((sample << shift) & mask));
}

bool DecodeRow(const SourceFormat& format, const uint8_t* row, int32_t width, Rgba16* out)
{
    const int depth = format.bitDepth;
    const uint16_t step = SampleStep(depth);
    const int channels = SamplesPerPixel(format.colorType);
    const auto sample = [&](int32_t x, int c) {
        return Widen(SampleAt(row, int64_t{x} * channels + c, depth), step);
    };
    for (int32_t x = 0; x < width; ++x) {
        Rgba16 pixel = 0;
        switch (format.colorType) {
            case 0: {
                const uint16_t grey = sample(x, 0);
                pixel = MakeRgba16(grey, grey, grey, kOpaque16);
                break;
            }
            case 2:
                pixel = MakeRgba16(sample(x, 0), sample(x, 1), sample(x, 2), kOpaque16);
                break;
            case 3: {
                // An indexed pixel uses its raw index, not the widened value, and takes one sample
                // per pixel.
                const uint32_t index = SampleAt(row, x, depth);
                if (index >= uint32_t(format.paletteCount)) return false;
                pixel = format.palette[index];
                break;
            }
            case 4: {
                const uint16_t grey = sample(x, 0);
                pixel = MakeRgba16(grey, grey, grey, sample(x, 1));
                break;
            }
            default:
                pixel = MakeRgba16(sample(x, 0), sample(x, 1), sample(x, 2), sample(x, 3));
        }
        // Only an exact 64-bit match with the opaque key turns transparent; the colour channels
        // are kept and only alpha is cleared.
        if (format.key && pixel == *format.key) pixel = WithAlpha(pixel, 0);
        out[x] = pixel;
    }
    return true;
}

}  // namespace draxl
