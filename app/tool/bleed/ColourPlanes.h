// The colour Bleed fills, as the image's planes hold it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace draxl {

// Where the colour of pixel (x, y) lives: top + y * rowStep + samples * x, in
// the colour plane and, for 16-bit samples, at the same place in the low bytes.
struct ColourPlanes {
    uint8_t* colourTop = nullptr;
    uint8_t* extraTop = nullptr;  // null for 8-bit samples
    std::ptrdiff_t rowStep = 0;
    int samples = 3;  // 1 or 3
};

}  // namespace draxl
