// Images built in code for the writer tests, and the samples their planes
// stand for once written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "png/png.h"
#include "support/PngBuilder.h"

namespace draxl::test {

struct Format {
    uint8_t colorType;
    uint8_t bitDepth;
};

// Every colour type and bit depth the writer has a packer for; bit depth 2
// is written as 4 by the header.
inline constexpr Format kFormats[] = {{0, 1}, {0, 4},  {0, 8}, {0, 16}, {3, 1}, {3, 4}, {3, 8},
                                      {2, 8}, {2, 16}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};

std::string FormatName(Format format);

// Header with planes full of noise, a palette for indexed images, the image
// data chunk and IEND.
std::unique_ptr<TPNGObject> MakeImage(int32_t width, int32_t height, Format format,
                                      uint8_t interlace = 0);

// The samples the planes stand for, laid out as LibpngImage holds them:
// colour bytes through the inverse gamma map (low bytes too), grey and alpha
// unmapped, alpha's missing low byte equal to its high byte.
std::vector<uint16_t> ExpectedSamples(const TPNGObject& image);

// Decodes png with libpng and expects the header and the samples of image.
void ExpectLibpngDecodes(const Bytes& png, const TPNGObject& image);

}  // namespace draxl::test
