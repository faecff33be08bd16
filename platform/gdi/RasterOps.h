// The raster operations of our software GDI, apart from the blits, so that
// the transfer routine beneath them takes them without including the blits.
#pragma once

#include <cstdint>

namespace draxl {

// Raster operations (destination from source).
constexpr uint32_t SRCCOPY = 0x00CC0020;     // source
constexpr uint32_t SRCPAINT = 0x00EE0086;    // destination OR source
constexpr uint32_t SRCAND = 0x008800C6;      // destination AND source
constexpr uint32_t NOTSRCCOPY = 0x00330008;  // NOT source

}  // namespace draxl
