// Runs of Paeth-filtered rows of 4-byte pixels undone up to 16 at a time with AVX2.
#pragma once

#include <cstdint>

namespace draxl {

// Rows one run takes at most.
constexpr int32_t kAvx2PaethRows = 16;

// Reconstructs up to 16 of count consecutive Paeth rows of n data bytes in
// pixels of 4 bytes: x is the first row's data (after its filter byte), the
// rows rowBytes apart, p the reconstructed data of the row above them. A run
// reads 8 or 16 rows, so available (at least count) says how many rows the
// buffer holds from x on. Returns the rows done: 0, having changed nothing,
// where the processor has no AVX2, the rows are too few for a run or too
// short for it.
int32_t ReconstructPaethRowsAvx2(uint8_t* x, int64_t rowBytes, const uint8_t* p, int32_t n,
                                 int32_t count, int64_t available);

}  // namespace draxl
