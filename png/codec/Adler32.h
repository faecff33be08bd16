// Adler-32 of zlib streams, several bytes per step.
#pragma once

#include <cstddef>
#include <cstdint>

namespace draxl {

// The checksum after feeding size bytes; a stream starts from 1.
uint32_t UpdateAdler32(uint32_t adler, const uint8_t* data, size_t size);

}  // namespace draxl
