// libpng as an independent oracle: it decodes what we write and writes the
// files we read, so neither side of a test is checked against our own code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/PngBuilder.h"

namespace draxl::test {

// Decoded without transformations but unpacking: one entry per sample,
// sub-byte samples as they are, 16-bit samples whole.
struct LibpngImage {
    bool ok = false;
    std::string error;
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 0;  // as the file has it
    int colorType = 0;
    int interlace = 0;
    int channels = 0;
    std::vector<uint16_t> samples;  // row by row, pixel by pixel, channel by channel

    uint16_t Sample(uint32_t x, uint32_t y, int channel) const
    {
        return samples[(size_t{y} * width + x) * channels + channel];
    }
};

LibpngImage DecodeWithLibpng(const Bytes& png);
// The same, failing on every warning and on the errors libpng lets pass by
// default (a chunk out of place, repeated or of a wrong size).
LibpngImage DecodeWithLibpngStrictly(const Bytes& png);
// Strictly, every pixel as 16-bit red, green, blue and alpha (channels 4):
// palette, key, grey and low depths expanded by libpng, so that files in
// different formats compare sample for sample.
LibpngImage DecodeRgba16WithLibpng(const Bytes& png);

struct LibpngFormat {
    uint32_t width;
    uint32_t height;
    int bitDepth;
    int colorType;
    int interlace;
};

// Encodes samples laid out as LibpngImage holds them, filtered as libpng
// chooses; palette images get a grey ramp as their palette.
Bytes EncodeWithLibpng(const LibpngFormat& format, const std::vector<uint16_t>& samples);

// A file with every row filtered by filterType (0 to 4) and its bytes drawn
// from seed, padding bits included; palette images get a 2^depth entry
// palette of distinct colours.
Bytes EncodeReference(const LibpngFormat& format, int filterType, uint32_t seed);

int ChannelsOf(int colorType);

}  // namespace draxl::test
