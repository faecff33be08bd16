// Writes the desktop icon: a colour disc whose alpha falls from top to bottom,
// put through the tool's own threshold at 128, so its lower half shows the
// blackened pixels the tool makes.
//
// Usage: draxl_make_icon OUT.png
#include <algorithm>
#include <cmath>

#include "app/tool/BlankImage.h"
#include "app/tool/ThresholdTool.h"
#include "png/png.h"

using namespace draxl;

namespace {

constexpr int32_t kSide = 128;
constexpr double kRadius = 58;
constexpr int32_t kThreshold = 128;

// Warm at the top left, cool at the bottom right; an antialiased rim.
void PaintDisc(TPNGObject& image)
{
    const double centre = (kSide - 1) / 2.0;
    for (int32_t y = 0; y < kSide; ++y) {
        uint8_t* bgr = image.ImageRow(y);
        uint8_t* alpha = image.AlphaRow(y);
        const double fade = 1.0 - double(y) / kSide;
        for (int32_t x = 0; x < kSide; ++x, bgr += 3) {
            const double rim = std::clamp(kRadius - std::hypot(x - centre, y - centre), 0.0, 1.0);
            bgr[0] = static_cast<uint8_t>(90 + 150 * y / kSide);
            bgr[1] = static_cast<uint8_t>(200 - 60 * x / kSide);
            bgr[2] = static_cast<uint8_t>(250 - 120 * y / kSide);
            alpha[x] =
                static_cast<uint8_t>(std::lround(255 * rim * std::clamp(fade * 1.3, 0.2, 1.0)));
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    return PaintImageFile(argc, argv, kSide, kSide, [](TPNGObject& icon) {
        PaintDisc(icon);
        BlackenBelow(icon, kThreshold);
    });
}
