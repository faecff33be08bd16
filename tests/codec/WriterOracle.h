// libpng as an independent oracle for the writer tests: decoding what the
// writer produced and producing files for the writer to rewrite.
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
    int bitDepth = 0;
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

// Encodes samples laid out as LibpngImage holds them; palette images get a
// grey ramp as their palette.
Bytes EncodeWithLibpng(uint32_t width, uint32_t height, int bitDepth, int colorType, int interlace,
                       const std::vector<uint16_t>& samples);

int ChannelsOf(int colorType);

}  // namespace draxl::test
