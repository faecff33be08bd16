// Blending image pixels over 32-bit pixels by 8-bit alpha, many at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace draxl {

// For each of count pixels, blends source (blue, green, red in the low three
// bytes, as 32-bit pixels hold them) into the pixel by its alpha, channel by
// channel: new = (a * s + (255 - a) * d + 255) div 256. The fourth byte of
// each pixel stays as it is.
void BlendSpan(uint8_t* pixels, const uint32_t* sources, const uint8_t* alphas, size_t count);

}  // namespace draxl
