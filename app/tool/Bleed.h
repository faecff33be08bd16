// Edge padding: hidden pixels take the colour of the visible ones nearby,
// ring by ring outwards, so that filtering or scaling shows no dark fringe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace draxl {

// Where the colour of pixel (x, y) lives: top + y * rowStep + samples * x, in
// the colour plane and, for 16-bit samples, at the same place in the low bytes.
struct ColourPlanes {
    uint8_t* colourTop = nullptr;
    uint8_t* extraTop = nullptr;  // null for 8-bit samples
    std::ptrdiff_t rowStep = 0;
    int samples = 3;  // 1 or 3
};

class HiddenBleed {
public:
    // Takes which pixels are hidden (alpha below threshold) from the alpha
    // plane as it is now, so that alpha may change before Fill.
    HiddenBleed(const uint8_t* alphaPlane, int32_t width, int32_t height, uint8_t threshold);

    // Gives each hidden pixel a visible pixel reaches within limit rings (any
    // number when limit is negative) the rounded average of its 8-neighbours
    // filled in earlier rings. Other hidden pixels keep their colour. Once per
    // object: it uses up what the constructor took.
    void Fill(const ColourPlanes& planes, int32_t limit);

private:
    // Pixels as y << 16 | x, in a buffer that grows without clearing.
    struct Frontier {
        std::unique_ptr<uint32_t[]> pixels;
        size_t size = 0;
        size_t capacity = 0;
        void Reserve(size_t needed);
    };

    int32_t width_;
    int32_t height_;
    size_t unreached_ = 0;  // hidden pixels no ring has taken yet
    // One byte per pixel with a border of walls, so that neighbours need no
    // bounds checks.
    std::vector<uint8_t> state_;
    Frontier ring_;
    Frontier next_;

    size_t Index(uint32_t pixel) const
    {
        return (size_t(pixel >> 16) + 1) * size_t(width_ + 2) + (pixel & 0xFFFF) + 1;
    }
    void FindFirstRing();
    // Fills ring_ (ring number modulo 3), marks the pixels of the next ring
    // and makes it the current one.
    template <int samples, bool wide>
    void FillRing(const ColourPlanes& planes, uint8_t ring);
};

}  // namespace draxl
