// Store routines: move the samples of one reconstructed scanline from PNG
// order into the header's planes. One routine per colour type and bit depth,
// each in a row form (whole image row) and a pass form (Adam7 columns),
// chosen once per image so no format decision is made per row or pixel.
#pragma once

#include <cstdint>

#include "png/codec/RowGeometry.h"

namespace draxl {

// The target rows of one image row; rows of planes the format lacks are null.
struct PlaneRows {
    uint8_t* color;
    uint8_t* alpha;
    uint8_t* extra;
    uint8_t* alphaLow;  // low bytes of 16-bit alpha
};

struct StoreContext {
    const uint8_t* gamma;  // 256 entries, applied to red, green and blue bytes
    int32_t width;         // image width in pixels
    int32_t rowBytes;      // data bytes of a whole image scanline
};

using RowStore = void (*)(const StoreContext& context, const uint8_t* samples,
                          const PlaneRows& rows);
using PassStore = void (*)(const StoreContext& context, const Adam7Pass& pass,
                           const uint8_t* samples, const PlaneRows& rows);

struct SampleStore {
    RowStore row = nullptr;
    PassStore pass = nullptr;
};

// Both forms null for a pair without a plane layout. With identityGamma the
// colour routines skip the map lookup; the result is the same.
SampleStore ChooseSampleStore(uint8_t colorType, uint8_t bitDepth, bool identityGamma);

// The 4-bit plane level of a 2-bit grey sample: 5 x s keeps the four levels
// exact (0, 85, 170, 255 through a 16-entry grey palette).
constexpr uint8_t GreyLevelOf2Bit(uint8_t sample)
{
    return static_cast<uint8_t>(5 * sample);
}

}  // namespace draxl
