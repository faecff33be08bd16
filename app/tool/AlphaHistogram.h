// How many pixels of an image have each alpha value, so that the window can
// show where a threshold cuts; and the alpha the threshold compares for one
// pixel.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace draxl {

class TPNGObject;

using AlphaCounts = std::array<uint64_t, 256>;

// Pixels per alpha value: the alpha plane's (its high bytes where alpha is
// 16-bit), or, for an indexed image with a tRNS table, each pixel counted by
// its entry's alpha. Nothing for an image the threshold leaves alone (no
// image, no alpha, or only a transparent key colour).
std::optional<AlphaCounts> AlphaHistogram(const TPNGObject& image);

// Pixels per palette index of an indexed image, from an index plane of 1, 4
// or 8 bits (2-bit images keep their indexes in 4-bit cells); all zero when
// the plane does not match the header.
std::array<uint64_t, 256> PixelsPerIndex(const TPNGObject& image);

// The alpha the threshold compares for pixel (x, y), which must lie inside
// the image: the alpha plane's, the palette entry's from tRNS, or 255 for an
// image without alpha.
uint8_t AlphaAt(const TPNGObject& image, int32_t x, int32_t y);

}  // namespace draxl
