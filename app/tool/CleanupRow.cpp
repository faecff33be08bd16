#include "app/tool/CleanupRow.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace draxl {

namespace {

constexpr int32_t kBlock = 16;  // pixels whose alpha is tested at once
constexpr uint32_t kAllBelow = (1u << kBlock) - 1;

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

// The same for the count (< kBlock) pixels at the end of a row, whose alpha
// bytes may be the last of the plane.
uint32_t BelowMaskTail(const uint8_t* alpha, int32_t count, uint8_t threshold)
{
    uint32_t below = 0;
    for (int32_t i = 0; i < count; ++i) below |= uint32_t{alpha[i] < threshold} << i;
    return below;
}

// The bytes kBlock hidden pixels take in one plane, so that a block whose
// pixels are all hidden is one copy.
template <int samples>
struct BlockPattern {
    uint8_t bytes[samples * kBlock];

    explicit BlockPattern(const std::array<uint8_t, 3>& pixel)
    {
        for (int32_t i = 0; i < kBlock; ++i)
            std::memcpy(bytes + samples * i, pixel.data(), samples);
    }
};

// Alpha in real images comes in large even areas: a block whose pixels all
// stay is not touched, one whose pixels are all hidden is written whole, and
// only the blocks on an edge are walked pixel by pixel, with a mask instead of
// a branch per pixel.
template <int samples>
void SetHiddenColour(uint8_t* plane, const BlockPattern<samples>& hidden, uint32_t below,
                     int32_t count)
{
    if (below == 0) return;
    if (below == kAllBelow) {
        std::memcpy(plane, hidden.bytes, sizeof hidden.bytes);
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t keep = (below >> i & 1) != 0 ? 0 : 0xFF;
        for (int sample = 0; sample < samples; ++sample) {
            uint8_t& byte = plane[samples * i + sample];
            byte = static_cast<uint8_t>((byte & keep) | (hidden.bytes[sample] & ~keep));
        }
    }
}

void SetAlpha(uint8_t* alpha, uint32_t below, int32_t count, AlphaChange change)
{
    const bool binary = change == AlphaChange::Binary;
    if (below == 0) {
        if (binary) std::memset(alpha, 0xFF, size_t(count));
        return;
    }
    if (below == kAllBelow) {
        std::memset(alpha, 0, kBlock);
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const bool hidden = (below >> i & 1) != 0;
        if (hidden)
            alpha[i] = 0;
        else if (binary)
            alpha[i] = 0xFF;
    }
}

template <int samples>
int32_t CleanupBlocks(const PixelRow& row, int32_t width, const RowCleanup& op)
{
    const BlockPattern<samples> high(op.hiddenHigh);
    const BlockPattern<samples> low(op.hiddenLow);
    int32_t hidden = 0;
    for (int32_t x = 0; x < width; x += kBlock) {
        const int32_t count = std::min(kBlock, width - x);
        const uint32_t below = count == kBlock ? BelowMask(row.alpha + x, op.threshold)
                                               : BelowMaskTail(row.alpha + x, count, op.threshold);
        hidden += std::popcount(below);
        SetHiddenColour(row.colour + samples * x, high, below, count);
        if (row.extra != nullptr) SetHiddenColour(row.extra + samples * x, low, below, count);
        // Alpha last: the colour planes above were chosen by its old values.
        if (op.alpha == AlphaChange::Keep) continue;
        SetAlpha(row.alpha + x, below, count, op.alpha);
        if (row.alphaLow != nullptr) SetAlpha(row.alphaLow + x, below, count, op.alpha);
    }
    return hidden;
}

}  // namespace

int32_t CleanupRow(const PixelRow& row, int32_t width, const RowCleanup& op)
{
    return op.samplesPerPixel == 3 ? CleanupBlocks<3>(row, width, op)
                                   : CleanupBlocks<1>(row, width, op);
}

}  // namespace draxl
