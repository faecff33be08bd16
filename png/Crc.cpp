#include "png/Crc.h"

#include <zlib.h>

#include <algorithm>

namespace draxl {

// zlib's CRC-32 is the same polynomial but slices several bytes per step,
// which matters when every compressed byte of a large image passes through.
// It inverts the value on entry and exit; our running value is kept raw.
uint32_t UpdateChunkCrc(uint32_t crc, const void* bytes, size_t count)
{
    auto p = static_cast<const Bytef*>(bytes);
    uLong c = ~crc & 0xFFFFFFFFu;
    while (count > 0) {
        auto step = static_cast<uInt>(std::min<size_t>(count, 1u << 30));
        c = crc32(c, p, step);
        p += step;
        count -= step;
    }
    return ~static_cast<uint32_t>(c);
}

}  // namespace draxl
