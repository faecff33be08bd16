// What a clean-up does to the pixels it hides, as the command line and the
// window choose it; the rule table and the pass both read it.
#pragma once

#include <cstdint>

namespace draxl {

// Each value has its row in CleanupRules.cpp.
enum class HiddenFill {
    Blacken,  // colour black, alpha kept
    Colour,   // colour CleanupOptions::colour, alpha kept
    Bleed,    // colour of the nearest visible pixels, alpha kept
    Clear,    // colour black and alpha 0
};

struct CleanupOptions {
    HiddenFill fill = HiddenFill::Blacken;
    // 0xRRGGBB, as a file of that colour would hold it. Grey images take its
    // luma: (299 red + 587 green + 114 blue) / 1000, rounded.
    uint32_t colour = 0;
    // Bleed reaches at most this many pixels from the visible ones (any
    // number when negative); hidden pixels beyond turn black.
    int32_t bleedLimit = -1;
    // Hidden pixels' alpha becomes 0, every other pixel's 255.
    bool binaryAlpha = false;
    // The threads Bleed works on; 0: one per core the process may use.
    int32_t threads = 0;
    bool operator==(const CleanupOptions&) const = default;
};

}  // namespace draxl
