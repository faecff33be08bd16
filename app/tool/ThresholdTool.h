// The tool's own job, free of any window code so that the window, the command
// line and the fuzz targets share one path: the image as opened, its working
// copy, and the threshold that blackens every pixel whose alpha is below it.
#pragma once

#include <cstdint>

#include "app/tool/AlphaCleanup.h"

namespace draxl {

class TGraphic;
class TPNGObject;

// Blackens, in place, every pixel of image whose alpha is below threshold
// (clamped to 0..255); alpha values stay. For a caller that needs no copy of
// the image as opened, such as the command line.
void BlackenBelow(TPNGObject& image, int32_t threshold);

// Makes an image opaque: drops its alpha channel, its transparency chunk
// (palette alphas or key colour) and the significant bits of its alpha; an
// empty image stays empty. An animation's frames go the same way and each
// replaces its region (blend operation Source).
void DropAlpha(TPNGObject& image);

// Rebuilds working as a copy of source in which every pixel whose alpha is
// below threshold (clamped to 0..255) is black; alpha values stay. An empty
// source leaves working empty. What that means for images other than 8-bit
// RGBA is what EffectOf (ThresholdEffect.h) tells. options choose another
// clean-up than blackening; the result counts the pixels below the
// threshold, counted in the same pass. Rules that hold buffers (Bleed) leave
// working as a plain copy of an image whose planes exceed bufferPlaneLimit
// (by default WindowCleanupPlaneLimit, ToolLimits.h; status BleedTooLarge).
CleanupResult ApplyThreshold(const TPNGObject& source, TPNGObject& working, int32_t threshold,
                             const CleanupOptions& options = {});
CleanupResult ApplyThreshold(const TPNGObject& source, TPNGObject& working, int32_t threshold,
                             const CleanupOptions& options, uint64_t bufferPlaneLimit);

// The opaque preview of a threshold change: ApplyThreshold, then the working
// copy's transparency dropped.
CleanupResult ApplyThresholdOpaque(const TPNGObject& source, TPNGObject& working, int32_t threshold,
                                   const CleanupOptions& options = {});

// Gives a view's own copy of an image the file's gamma, so that it shows the
// colours the file is meant to have; other graphics stay as they are.
void ApplyViewGamma(TGraphic* graphic);

}  // namespace draxl
