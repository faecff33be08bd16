// CRC-32 of PNG chunks (reflected polynomial 0xEDB88320).
#pragma once

#include <cstddef>
#include <cstdint>

namespace draxl {

// The running CRC after feeding count bytes. A chunk's CRC starts from
// 0xFFFFFFFF and is inverted at the end.
uint32_t UpdateChunkCrc(uint32_t crc, const void* bytes, size_t count);

}  // namespace draxl
