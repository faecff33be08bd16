// The clean-ups of the colour under low alpha: pixels whose alpha is below the
// threshold are hidden, the others visible. Blacken is the tool's default.
#pragma once

#include <cstdint>

#include "app/tool/CleanupOptions.h"

namespace draxl {

class TPNGObject;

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
