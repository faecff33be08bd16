// Edge padding: hidden pixels take the colour of the visible ones nearby,
// ring by ring outwards, so that filtering or scaling shows no dark fringe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "app/tool/bleed/ColourPlanes.h"

namespace draxl {

struct BleedScratch;

class HiddenBleed {
public:
    // Takes which pixels are hidden (alpha below threshold) from the alpha
    // plane as it is now, so that alpha may change before Fill. Threads as
    // for Fill.
    HiddenBleed(const uint8_t* alphaPlane, int32_t width, int32_t height, uint8_t threshold,
                int32_t threads = 0);
    ~HiddenBleed();
    HiddenBleed(const HiddenBleed&) = delete;
    HiddenBleed& operator=(const HiddenBleed&) = delete;

    // Gives each hidden pixel a visible pixel reaches within limit rings (any
    // number when limit is negative) the rounded average of its 8-neighbours
    // filled in earlier rings. Other hidden pixels keep their colour. Works on
    // up to threads bands of rows at once (0: as many as there are cores).
    void Fill(const ColourPlanes& planes, int32_t limit, int32_t threads = 0);

private:
    int32_t width_;
    int32_t height_;
    // Buffers kept between calls: the window bleeds on every slider step, and
    // fresh pages cost more to touch than the whole fill.
    std::unique_ptr<BleedScratch> scratch_;

    bool ReservePacked();
};

}  // namespace draxl
