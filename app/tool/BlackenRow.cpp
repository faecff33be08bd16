#include "app/tool/BlackenRow.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace draxl {

namespace {

constexpr int32_t kBlock = 16;  // pixels whose alpha is tested at once

// A mask instead of a branch per pixel, for the blocks that are mixed.
template <int samples>
void BlackenEach(uint8_t* colour, const uint8_t* alpha, int32_t width, uint8_t threshold)
{
    for (int32_t x = 0; x < width; ++x) {
        const uint8_t keep = alpha[x] < threshold ? 0 : 0xFF;
        for (int sample = 0; sample < samples; ++sample) colour[samples * x + sample] &= keep;
    }
}

// Bit i set when alpha[i] is below threshold, for the kBlock bytes at alpha.
uint32_t BelowMask(const uint8_t* alpha, uint8_t threshold)
{
#if defined(__SSE2__)
    // SSE2 compares signed bytes; flipping the top bit orders unsigned ones.
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i limit = _mm_set1_epi8(static_cast<char>(threshold ^ 0x80));
    const __m128i values =
        _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha)), flip);
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(values, limit)));
#else
    uint32_t below = 0;
    for (int32_t i = 0; i < kBlock; ++i) below |= uint32_t{alpha[i] < threshold} << i;
    return below;
#endif
}

// Alpha in real images comes in large even areas: a block whose pixels all
// stay is not touched, one whose pixels all go black is cleared whole, and
// only the blocks on an edge are walked pixel by pixel.
template <int samples>
void BlackenBlocks(uint8_t* colour, const uint8_t* alpha, int32_t width, uint8_t threshold)
{
    constexpr uint32_t kAllBelow = (1u << kBlock) - 1;
    int32_t x = 0;
    for (; x + kBlock <= width; x += kBlock) {
        const uint32_t below = BelowMask(alpha + x, threshold);
        if (below == 0) continue;
        if (below == kAllBelow)
            std::memset(colour + samples * x, 0, samples * kBlock);
        else
            BlackenEach<samples>(colour + samples * x, alpha + x, kBlock, threshold);
    }
    BlackenEach<samples>(colour + samples * x, alpha + x, width - x, threshold);
}

}  // namespace

void BlackenRow(uint8_t* colour, const uint8_t* alpha, int32_t width, int samplesPerPixel,
                uint8_t threshold)
{
    if (samplesPerPixel == 3)
        BlackenBlocks<3>(colour, alpha, width, threshold);
    else
        BlackenBlocks<1>(colour, alpha, width, threshold);
}

}  // namespace draxl
