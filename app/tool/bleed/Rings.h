// Which ring each hidden pixel is in, and the pixels of each ring listed.
#pragma once

#include <cstdint>

#include "app/tool/bleed/KeptBuffers.h"

namespace draxl::bleed {

// Works out every pixel's ring into s.distance, which holds the image's
// pixels with a border: (width + 2) x (height + 2). Threads as for Fill.
void FindRings(BleedScratch& s, const uint8_t* alphaPlane, int32_t width, int32_t height,
               uint8_t threshold, int32_t threads);

// Lists the pixels of rings 1 to lastRing in s.pixels by ring, each ring in
// raster order, with where each ring starts in s.rings; bands of rows work
// at once. Returns the last ring that holds pixels.
uint32_t ListRings(BleedScratch& s, int32_t width, int32_t height, uint32_t lastRing,
                   int32_t bands);

}  // namespace draxl::bleed
