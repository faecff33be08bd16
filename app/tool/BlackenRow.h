// The pixel pass of the threshold, one row at a time.
#pragma once

#include <cstdint>

namespace draxl {

// Sets to 0 the samplesPerPixel (1 or 3) bytes of colour of every pixel whose
// alpha is below threshold. colour and alpha hold width pixels each.
void BlackenRow(uint8_t* colour, const uint8_t* alpha, int32_t width, int samplesPerPixel,
                uint8_t threshold);

}  // namespace draxl
