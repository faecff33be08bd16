// libpng as an independent oracle for the reader: files it writes with a
// chosen filter and IDAT split, the samples it decodes, and the check that
// our planes hold those samples in their own layout.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "png/png.h"
#include "support/PngBuilder.h"

namespace draxl::test {

// Samples as libpng decodes them without transformations, sub-byte samples
// unpacked to one per entry, 16-bit samples whole.
struct ReferenceImage {
    bool ok = false;
    std::string error;
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 0;  // as the file has it
    int colorType = 0;
    int channels = 0;
    std::vector<uint16_t> samples;  // row by row, pixel by pixel, channel by channel

    uint16_t Sample(uint32_t x, uint32_t y, int channel) const
    {
        return samples[(size_t{y} * width + x) * channels + channel];
    }
};

ReferenceImage DecodeReference(const Bytes& png);

struct ReferenceFormat {
    uint32_t width;
    uint32_t height;
    int bitDepth;
    int colorType;
    int interlace;
};

// A file written by libpng with every row filtered by filterType (0 to 4),
// samples drawn from seed; palette images get a 2^depth entry palette.
Bytes EncodeReference(const ReferenceFormat& format, int filterType, uint32_t seed);

// The zlib stream of a file's IDAT chunks, joined.
Bytes IdatStream(const Bytes& png);

// The same file with its zlib stream cut into IDAT chunks of the given
// sizes (0 makes an empty chunk); the rest goes into one last chunk.
Bytes ResplitIdat(const Bytes& png, const std::vector<size_t>& sizes);

// Every plane cell of the image holds what the reference decoded, through
// the image's gamma map where the planes apply it.
::testing::AssertionResult PlanesHold(const TPNGObject& image, const ReferenceImage& reference);

}  // namespace draxl::test
