// Undoing the PNG row filters.
#pragma once

#include <cstdint>

namespace draxl {

// Reconstructs row in place: row[0] is the filter type, row[1..lineBytes]
// the data; prior has the same layout and holds the reconstructed row above
// (all zeros for the first row of an image or pass). filterStep is the byte
// distance to the pixel on the left. Unknown filter types leave the row as read.
void ReconstructLine(uint8_t* row, const uint8_t* prior, int32_t lineBytes, int32_t filterStep);

// Reconstructs count consecutive rows of lineBytes + 1 bytes each, starting
// at rows, every row against the one before it and the first against prior.
// Same result as ReconstructLine row by row, faster for runs of rows of the
// same filter, which it reconstructs several at a time.
void ReconstructLines(uint8_t* rows, int64_t count, const uint8_t* prior, int32_t lineBytes,
                      int32_t filterStep);

}  // namespace draxl
