#include "app/tool/CleanupRow.h"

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

// Hidden pixels in a mask of kBlock bits, without the library call that
// std::popcount is on processors older than the popcnt instruction.
int32_t CountBits(uint32_t mask)
{
    static constexpr auto kByteBits = [] {
        std::array<uint8_t, 256> bits{};
        for (int i = 1; i < 256; ++i) bits[i] = uint8_t((i & 1) + bits[i >> 1]);
        return bits;
    }();
    return kByteBits[mask & 0xFF] + kByteBits[mask >> 8];
}

// Alpha in real images comes in large even areas: a block whose pixels all
// stay is not touched, one whose pixels are all hidden is written whole, and
// only the blocks on an edge are walked pixel by pixel, with a mask instead of
// a branch per pixel.
template <int samples>
[[gnu::always_inline]] inline void SetHiddenColour(uint8_t* plane, const uint8_t* hidden,
                                                   uint32_t below, int32_t count)
{
    if (below == 0) return;
    if (below == kAllBelow) {
        std::memcpy(plane, hidden, samples * kBlock);
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t keep = (below >> i & 1) != 0 ? 0 : 0xFF;
        for (int sample = 0; sample < samples; ++sample) {
            uint8_t& byte = plane[samples * i + sample];
            byte = static_cast<uint8_t>((byte & keep) | (hidden[sample] & ~keep));
        }
    }
}

[[gnu::always_inline]] inline void SetAlpha(uint8_t* alpha, uint32_t below, int32_t count,
                                            AlphaChange change)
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

// One block of count pixels whose hidden ones below marks.
template <int samples>
[[gnu::always_inline]] inline void CleanupBlock(const PixelRow& row, int32_t x, int32_t count,
                                                uint32_t below, const RowCleanup& op,
                                                const uint8_t* high, const uint8_t* low)
{
    SetHiddenColour<samples>(row.colour + samples * x, high, below, count);
    if (row.extra != nullptr) SetHiddenColour<samples>(row.extra + samples * x, low, below, count);
    // Alpha last: the colour planes above were chosen by its old values.
    if (op.alpha == AlphaChange::Keep) return;
    SetAlpha(row.alpha + x, below, count, op.alpha);
    if (row.alphaLow != nullptr) SetAlpha(row.alphaLow + x, below, count, op.alpha);
}

template <int samples>
int32_t CleanupBlocks(const PixelRow& row, int32_t width, const RowCleanup& op, const uint8_t* high,
                      const uint8_t* low)
{
    // Only binary alpha changes a block without hidden pixels.
    const bool visibleChange = op.alpha == AlphaChange::Binary;
    int32_t hidden = 0;
    int32_t x = 0;
    for (; x + kBlock <= width; x += kBlock) {
        const uint32_t below = BelowMask(row.alpha + x, op.threshold);
        if (below == 0 && !visibleChange) continue;
        hidden += CountBits(below);
        CleanupBlock<samples>(row, x, kBlock, below, op, high, low);
    }
    const uint32_t below = BelowMaskTail(row.alpha + x, width - x, op.threshold);
    hidden += CountBits(below);
    CleanupBlock<samples>(row, x, width - x, below, op, high, low);
    return hidden;
}

}  // namespace

// A block whose pixels are all hidden is then one copy.
CleanupRowPass::CleanupRowPass(const RowCleanup& op) : op_(op)
{
    const int samples = op.samplesPerPixel;
    for (int32_t i = 0; i < kBlock; ++i) {
        std::memcpy(high_ + samples * i, op.hiddenHigh.data(), size_t(samples));
        std::memcpy(low_ + samples * i, op.hiddenLow.data(), size_t(samples));
    }
}

int32_t CleanupRowPass::operator()(const PixelRow& row, int32_t width) const
{
    return op_.samplesPerPixel == 3 ? CleanupBlocks<3>(row, width, op_, high_, low_)
                                    : CleanupBlocks<1>(row, width, op_, high_, low_);
}

}  // namespace draxl
