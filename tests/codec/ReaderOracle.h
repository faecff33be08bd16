// Checks for the reader against libpng: files whose zlib stream is cut into
// other IDAT chunks, and our planes holding the samples libpng decoded.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "LibpngOracle.h"
#include "png/png.h"
#include "support/PngBuilder.h"

namespace draxl::test {

// The zlib stream of a file's IDAT chunks, joined.
Bytes IdatStream(const Bytes& png);

// The same file with its zlib stream cut into IDAT chunks of the given
// sizes (0 makes an empty chunk); the rest goes into one last chunk.
Bytes ResplitIdat(const Bytes& png, const std::vector<size_t>& sizes);

// Every plane cell of the image holds what libpng decoded, through the
// image's gamma map where the planes apply it.
::testing::AssertionResult PlanesHold(const TPNGObject& image, const LibpngImage& reference);

}  // namespace draxl::test
