// What a threshold can do to an image, by the kind of alpha it has: the
// clean-ups, the histogram and the status line ask it before touching pixels.
#pragma once

namespace draxl {

class TPNGObject;

enum class ThresholdEffect {
    Empty,           // no image
    PerPixel,        // grey or RGB with an alpha channel, 8 or 16 bits
    PaletteEntries,  // indexed with a tRNS table: the entries below the threshold
    NoAlpha,         // no alpha, or only a transparent key colour: left as it is
};

ThresholdEffect EffectOf(const TPNGObject& image);

}  // namespace draxl
