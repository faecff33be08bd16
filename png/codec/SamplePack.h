// Turning plane pixels back into PNG scanlines: one packer per colour type and
// bit depth, chosen once per image, for whole rows and for Adam7 pass rows.
#pragma once

#include <cstdint>

#include "png/codec/RowGeometry.h"

namespace draxl {

// The plane rows of one image row. The packers that read alpha or 16-bit low
// bytes rely on those rows being present; the writer substitutes filler rows
// where an image lacks the plane.
struct PlaneRows {
    const uint8_t* color = nullptr;
    const uint8_t* alpha = nullptr;
    const uint8_t* extra = nullptr;
    const uint8_t* alphaLow = nullptr;  // low bytes of 16-bit alpha
};

struct PackFormat {
    int32_t width = 0;
    int32_t lineBytes = 0;  // of the scanline being packed
    uint8_t bitDepth = 0;
    const uint8_t* inverseGamma = nullptr;  // 256 entries, for colour samples
};

// Writes the scanline of a whole image row into rawRow.
using RowPacker = void (*)(const PackFormat& format, const PlaneRows& rows, uint8_t* rawRow);
// Writes the pixels of the pass that lie on one image row into rawRow.
using PassPacker = void (*)(const PackFormat& format, const Adam7Pass& pass, const PlaneRows& rows,
                            uint8_t* rawRow);

// Null for a colour type and bit depth that no packer serves.
RowPacker SelectRowPacker(uint8_t colorType, uint8_t bitDepth);
PassPacker SelectPassPacker(uint8_t colorType, uint8_t bitDepth);

}  // namespace draxl
