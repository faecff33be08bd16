// Writes the sample image the repository carries: colourful RGBA content under
// a smooth alpha falloff, so every threshold shows a different edge.
//
// Usage: draxl_make_sample OUT.png
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/generators/BlankImage.h"
#include "png/png.h"

using namespace draxl;

namespace {

constexpr int32_t kWidth = 256;
constexpr int32_t kHeight = 160;

// A fully saturated colour of hue 0..1, with value 0..1.
void HueColour(double hue, double value, uint8_t* bgr)
{
    for (int channel = 0; channel < 3; ++channel) {
        const double shifted = std::fmod(hue + channel / 3.0, 1.0);
        const double level = std::clamp(std::abs(shifted * 6 - 3) - 1, 0.0, 1.0);
        bgr[channel] = static_cast<uint8_t>(std::lround(255 * value * level));
    }
}

// Opaque in the middle, fading to clear at the corners, with soft ripples so
// that nearby thresholds still move the edge.
uint8_t AlphaAt(int32_t x, int32_t y)
{
    const double dx = (x - kWidth / 2.0) / (kWidth / 2.0);
    const double dy = (y - kHeight / 2.0) / (kHeight / 2.0);
    const double distance = std::sqrt(dx * dx + dy * dy) / std::sqrt(2.0);
    const double ripple = 0.06 * std::sin(distance * 40);
    return static_cast<uint8_t>(std::lround(255 * std::clamp(1.1 - distance + ripple, 0.0, 1.0)));
}

void Paint(TPNGObject& image)
{
    for (int32_t y = 0; y < kHeight; ++y) {
        uint8_t* colour = image.ImageRow(y);
        uint8_t* alpha = image.AlphaRow(y);
        for (int32_t x = 0; x < kWidth; ++x) {
            const double rings = 0.75 + 0.25 * std::cos(std::hypot(x - 60.0, y - 50.0) / 6);
            HueColour(double(x) / kWidth + double(y) / (3 * kHeight), rings, colour + 3 * x);
            alpha[x] = AlphaAt(x, y);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    return PaintImageFile(argv[1], kWidth, kHeight, Paint);
}
