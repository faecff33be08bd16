/*
 * Sorts an image by what a threshold can change: alpha per pixel (colour types 4 and 6), palette
 * entries (type 3 with tRNS), or nothing.
 */
#include "app/tool/ThresholdEffect.h"

#include "png/png.h"

namespace draxl {

ThresholdEffect EffectOf(const TPNGObject& image)
{
    if (image.IsEmpty() || !image.HasHeader()) return ThresholdEffect::Empty;
    switch (image.HeaderChunk().ColorType) {
        case 4:
        case 6:
            return ThresholdEffect::PerPixel;
        case 3:
            return image.ChunkList().FindChunk<TChunktRNS>() != nullptr
                       ? ThresholdEffect::PaletteEntries
                       : ThresholdEffect::NoAlpha;
        default:
            return ThresholdEffect::NoAlpha;
    }
}

}  // namespace draxl
