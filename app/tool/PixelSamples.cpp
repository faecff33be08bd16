#include "app/tool/PixelSamples.h"

#include "app/tool/AlphaHistogram.h"
#include "png/png.h"

namespace draxl {

namespace {

uint16_t Wide(uint8_t high, uint8_t low)
{
    return static_cast<uint16_t>(high << 8 | low);
}

}  // namespace

// The colour plane holds the high bytes, in blue-green-red order for colour
// and one byte for grey; the extra plane the low bytes in the same layout.
PixelSamples SamplesAt(const TPNGObject& image, int32_t x, int32_t y)
{
    const TChunkIHDR& header = image.HeaderChunk();
    const uint8_t* extra = header.BitDepth == 16 ? image.ExtraRow(y) : nullptr;
    if (extra == nullptr || !header.ColorPlaneMatchesFields()) {
        const COLORREF colour = image.ReadPixel(x, y);
        return {GetRValue(colour), GetGValue(colour), GetBValue(colour), AlphaAt(image, x, y)};
    }
    const uint8_t* high = image.ImageRow(y);
    PixelSamples samples{.maximum = 65535};
    if (header.ColorType == 0 || header.ColorType == 4) {
        samples.red = samples.green = samples.blue = Wide(high[x], extra[x]);
    } else {
        const int32_t at = 3 * x;
        samples.blue = Wide(high[at], extra[at]);
        samples.green = Wide(high[at + 1], extra[at + 1]);
        samples.red = Wide(high[at + 2], extra[at + 2]);
    }
    const uint8_t* alpha = image.AlphaRow(y);
    const uint8_t* alphaLow = image.AlphaLowRow(y);
    samples.alpha = alpha == nullptr ? 65535 : Wide(alpha[x], alphaLow ? alphaLow[x] : alpha[x]);
    return samples;
}

}  // namespace draxl
