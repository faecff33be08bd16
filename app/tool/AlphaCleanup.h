// The clean-ups of the colour under low alpha: pixels whose alpha is below the
// threshold are hidden, the others visible. Blacken is the tool's default.
#pragma once

#include <cstdint>

namespace draxl {

class TPNGObject;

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

enum class CleanupStatus {
    Applied,
    NoAlpha,         // empty, or no alpha to compare: nothing changed
    PaletteNoBleed,  // a rule chosen (Bleed) needs colours per pixel, an
                     // indexed image has them per palette entry: nothing changed
    BleedTooLarge,   // the buffers of the rules chosen (Bleed's) would not fit
                     // beside the images held in the memory the tool may use:
                     // nothing changed
};

struct CleanupResult {
    CleanupStatus status = CleanupStatus::NoAlpha;
    uint64_t hiddenPixels = 0;  // alpha below the threshold
    uint64_t pixels = 0;
    // The animation's frames (counted with the image), 0 for a still image.
    uint32_t frames = 0;
};

// Applies options, in place, to every pixel of image whose alpha is below
// threshold: per pixel for grey and RGB with alpha (8 or 16 bits), on the
// palette and tRNS entries for indexed images. An animation's frames, which
// have the image's format, are cleaned alike and counted with it.
CleanupResult ApplyCleanup(TPNGObject& image, uint8_t threshold, const CleanupOptions& options);

}  // namespace draxl
