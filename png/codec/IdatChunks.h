// Writing a compressed image data stream as a run of IDAT chunks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace draxl {

class TStream;

// Writes count bytes of a zlib stream as IDAT chunks of limit data bytes
// each but the last, which carries the rest.
void WriteIdatChunks(TStream& target, const uint8_t* data, size_t count, size_t limit);

}  // namespace draxl
