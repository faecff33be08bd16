// Zopfli's deflate, the strongest and slowest there is: it searches the
// cheapest parse of the data in several passes. Used where the smallest file
// matters more than the time taken.
#pragma once

#include <cstddef>
#include <cstdint>

#include "png/codec/Zlib.h"

namespace draxl {

// The raw deflate data of input[begin, end) after iterations passes, using
// the 32 KiB before begin as history. Unless last, the data ends with a
// non-final, empty stored block, so that the next piece starts on a byte.
DeflatedBuffer ZopfliPiece(const uint8_t* input, size_t begin, size_t end, bool last,
                           int iterations);

// Zopfli's passes for a buffer of size bytes: many for small ones, fewer as
// it grows, so that a 16-megapixel image takes minutes, not hours.
int ZopfliIterationsFor(size_t size);

}  // namespace draxl
