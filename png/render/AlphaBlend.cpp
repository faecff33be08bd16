/*
 * Blends source colours over 32-bit pixels by a per-pixel alpha. With SSE2, BlendSpan takes four
 * pixels at a time, and the scalar path handles the rest, or every pixel without SSE2. Both paths
 * use the same integer formula, so a pixel gets the same result on either path.
 */
#include "png/render/AlphaBlend.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace draxl {

namespace {

uint8_t BlendChannel(uint32_t source, uint32_t background, uint32_t alpha)
{
    // With alpha 128, source 200 and background 0: (25600 + 0 + 255) >> 8 = 100; with alpha 255
    // the source value comes back unchanged.
    return static_cast<uint8_t>((alpha * source + (255 - alpha) * background + 255) >> 8);
}

void BlendPixels(uint8_t* pixels, const uint32_t* sources, const uint8_t* alphas, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        uint8_t* pixel = pixels + 4 * i;
        // Only channels 0 to 2 are written, so the fourth byte keeps its value; channel c of the
        // source is bits 8c to 8c+7.
        for (int channel = 0; channel < 3; ++channel)
            pixel[channel] =
                BlendChannel((sources[i] >> (8 * channel)) & 0xFF, pixel[channel], alphas[i]);
    }
}

#if defined(__SSE2__)

// Four pixels per step in 16-bit lanes. The fourth byte of each pixel gets
// alpha 0, which gives (255 * d + 255) div 256 = d: it stays as it was.
void BlendFour(uint8_t* pixels, const uint32_t* sources, const uint8_t* alphas)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    uint32_t fourAlphas = 0;
    std::memcpy(&fourAlphas, alphas, 4);
    __m128i alpha = _mm_cvtsi32_si128(static_cast<int>(fourAlphas));
    // The two unpacks spread each alpha byte over the four bytes of its pixel; the mask then
    // zeroes the fourth of them.
    alpha = _mm_unpacklo_epi8(alpha, alpha);
    alpha = _mm_unpacklo_epi16(alpha, alpha);
    alpha = _mm_and_si128(alpha, _mm_set1_epi32(0x00FFFFFF));
    const __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sources));
    const __m128i background = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
    auto blend = [&](__m128i a, __m128i s, __m128i d) {
        // Each sum is at most 255 * 255 + 255 = 65280, so the 16-bit lanes never wrap and the
        // logical shift matches the scalar result.
        const __m128i sum = _mm_add_epi16(
            _mm_add_epi16(_mm_mullo_epi16(a, s), _mm_mullo_epi16(_mm_sub_epi16(full, a), d)), full);
        return _mm_srli_epi16(sum, 8);
    };
    const __m128i low = blend(_mm_unpacklo_epi8(alpha, zero), _mm_unpacklo_epi8(source, zero),
                              _mm_unpacklo_epi8(background, zero));
    const __m128i high = blend(_mm_unpackhi_epi8(alpha, zero), _mm_unpackhi_epi8(source, zero),
                               _mm_unpackhi_epi8(background, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), _mm_packus_epi16(low, high));
}

#endif

}  // namespace

void BlendSpan(uint8_t* pixels, const uint32_t* sources, const uint8_t* alphas, size_t count)
{
    size_t done = 0;
#if defined(__SSE2__)
    // done stops at a multiple of four: for count 10, eight pixels are blended here and two by
    // BlendPixels.
    for (; done + 4 <= count; done += 4)
        BlendFour(pixels + 4 * done, sources + done, alphas + done);
#endif
    BlendPixels(pixels + 4 * done, sources + done, alphas + done, count - done);
}

}  // namespace draxl
