// One pixel's samples as the file holds them, for a readout: 16-bit samples
// stay 16-bit rather than the 8 bits the view draws.
#pragma once

#include <cstdint>

namespace draxl {

class TPNGObject;

struct PixelSamples {
    uint16_t red = 0, green = 0, blue = 0, alpha = 0;
    uint16_t maximum = 255;  // 65535 for a 16-bit image
};

// The samples of pixel (x, y), which must lie inside the image: a grey
// pixel's grey in all three, an indexed pixel's palette colour, and the
// alpha the threshold compares (the maximum for an image without alpha).
PixelSamples SamplesAt(const TPNGObject& image, int32_t x, int32_t y);

}  // namespace draxl
