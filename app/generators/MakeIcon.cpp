// Writes the desktop icon at one size: a colour disc whose alpha falls from
// top to bottom, put through the tool's own threshold at 128, so its lower
// half shows the blackened pixels the tool makes; an opaque light rim keeps
// the whole disc visible on a dark panel as on a light one.
//
// Usage: draxl_make_icon SIZE OUT.png
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/generators/BlankImage.h"
#include "app/tool/ThresholdTool.h"
#include "png/png.h"

using namespace draxl;

namespace {

constexpr int32_t kThreshold = 128;
constexpr double kRimGrey = 215;  // light on a dark panel, still seen on a white one

// Warm at the top left, cool at the bottom right; an antialiased rim.
void PaintDisc(TPNGObject& image, int32_t side)
{
    const double centre = (side - 1) / 2.0;
    const double radius = side * 58.0 / 128.0;
    for (int32_t y = 0; y < side; ++y) {
        uint8_t* bgr = image.ImageRow(y);
        uint8_t* alpha = image.AlphaRow(y);
        const double fade = 1.0 - double(y) / side;
        for (int32_t x = 0; x < side; ++x, bgr += 3) {
            const double rim = std::clamp(radius - std::hypot(x - centre, y - centre), 0.0, 1.0);
            bgr[0] = static_cast<uint8_t>(90 + 150 * y / side);
            bgr[1] = static_cast<uint8_t>(200 - 60 * x / side);
            bgr[2] = static_cast<uint8_t>(250 - 120 * y / side);
            alpha[x] =
                static_cast<uint8_t>(std::lround(255 * rim * std::clamp(fade * 1.3, 0.2, 1.0)));
        }
    }
}

// Drawn over the disc's edge after the threshold, so the rim is never
// blackened.
void PaintRim(TPNGObject& image, int32_t side)
{
    const double centre = (side - 1) / 2.0;
    const double radius = side * 58.0 / 128.0;
    const double width = std::max(1.0, side / 24.0);
    for (int32_t y = 0; y < side; ++y) {
        uint8_t* bgr = image.ImageRow(y);
        uint8_t* alpha = image.AlphaRow(y);
        for (int32_t x = 0; x < side; ++x, bgr += 3) {
            const double distance = std::hypot(x - centre, y - centre);
            const double cover = std::clamp(radius - distance, 0.0, 1.0) *
                                 std::clamp(distance - (radius - width), 0.0, 1.0);
            if (cover <= 0) continue;
            for (int c = 0; c < 3; ++c)
                bgr[c] = static_cast<uint8_t>(std::lround(kRimGrey * cover + bgr[c] * (1 - cover)));
            alpha[x] = static_cast<uint8_t>(std::lround(255 * cover + alpha[x] * (1 - cover)));
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int32_t side = argc == 3 ? std::atoi(argv[1]) : 0;
    if (side < 16 || side > 1024) {
        std::fprintf(stderr, "usage: %s SIZE OUT.png (SIZE from 16 to 1024)\n", argv[0]);
        return 2;
    }
    return PaintImageFile(argv[2], side, side, [side](TPNGObject& icon) {
        PaintDisc(icon, side);
        BlackenBelow(icon, kThreshold);
        PaintRim(icon, side);
    });
}
