// One zlib stream of a large buffer made from pieces compressed one by one,
// so that several cores can share the work: every piece but the last ends
// with a non-final, empty stored block, which aligns the next piece on a
// byte, and the pieces are simply joined. The bytes depend only on the input
// and the settings, never on which piece is compressed first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "png/codec/Zlib.h"

namespace draxl {

enum class DeflateEngine {
    // libdeflate at its levels 0 to 12; each piece starts without history.
    Libdeflate,
    // zlib keeping only matches longer than 5 bytes (its filtered strategy):
    // for 16-bit samples, whose short matches cost more than their literals.
    // Each piece sees the 32 KiB before it, so a join costs a few bytes.
    ZlibFiltered,
    // zlib's default strategy, pieces as above: at level 9 its long searches
    // beat libdeflate's levels on some small images of long runs.
    Zlib,
    // Zopfli, level giving its passes; each piece sees the 32 KiB before it.
    Zopfli,
};

struct DeflateSettings {
    DeflateEngine engine = DeflateEngine::Libdeflate;
    int level = 9;
};

// Where the pieces of a buffer of size bytes begin, the first at 0; a fixed
// function of the size alone.
std::vector<size_t> PieceStarts(size_t size);

// The raw deflate data of input[begin, end), the last piece of the buffer
// when end == size.
DeflatedBuffer DeflatePiece(const uint8_t* input, size_t size, size_t begin, size_t end,
                            const DeflateSettings& settings);

// The checksum that ends the zlib stream of input[0, size).
uint32_t StreamChecksum(const uint8_t* input, size_t size);

// The zlib stream of an input from its pieces in order and its checksum, so
// that the input need not be held while the stream is joined.
DeflatedBuffer JoinPieces(const std::vector<DeflatedBuffer>& pieces, uint32_t checksum,
                          const DeflateSettings& settings);

}  // namespace draxl
