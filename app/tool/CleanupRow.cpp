#include "app/tool/CleanupRow.h"

#include <cstring>

#include "app/tool/AlphaBelow.h"

namespace draxl {

namespace {

constexpr int32_t kBlock = 16;  // pixels whose alpha is tested at once
constexpr uint32_t kAllBelow = (1u << kBlock) - 1;

// Sixteen bytes handled at once: SSE2 where there is, plain loops that the
// compiler may vectorise elsewhere.
#if defined(__SSE2__)
struct Lanes {
    __m128i v;
};

Lanes Load(const uint8_t* at)
{
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))};
}

void Store(uint8_t* at, Lanes lanes)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), lanes.v);
}

// Each byte 0xFF where mask's is, else kept's.
Lanes Select(Lanes mask, Lanes set, Lanes kept)
{
    return {_mm_or_si128(_mm_and_si128(mask.v, set.v), _mm_andnot_si128(mask.v, kept.v))};
}

Lanes Below(Lanes values, uint8_t threshold)
{
    return {BytesBelow(values.v, threshold)};
}

uint32_t BitsOf(Lanes mask)
{
    return static_cast<uint32_t>(_mm_movemask_epi8(mask.v));
}

Lanes Splat(uint8_t value)
{
    return {_mm_set1_epi8(static_cast<char>(value))};
}
#else
struct Lanes {
    uint8_t b[kBlock];
};

Lanes Load(const uint8_t* at)
{
    Lanes lanes;
    std::memcpy(lanes.b, at, kBlock);
    return lanes;
}

void Store(uint8_t* at, Lanes lanes)
{
    std::memcpy(at, lanes.b, kBlock);
}

Lanes Select(Lanes mask, Lanes set, Lanes kept)
{
    for (int i = 0; i < kBlock; ++i)
        kept.b[i] = static_cast<uint8_t>((mask.b[i] & set.b[i]) | (~mask.b[i] & kept.b[i]));
    return kept;
}

Lanes Below(Lanes values, uint8_t threshold)
{
    for (uint8_t& value : values.b) value = value < threshold ? 0xFF : 0;
    return values;
}

uint32_t BitsOf(Lanes mask)
{
    uint32_t bits = 0;
    for (int i = 0; i < kBlock; ++i) bits |= uint32_t(mask.b[i] >> 7) << i;
    return bits;
}

Lanes Splat(uint8_t value)
{
    Lanes lanes;
    std::memset(lanes.b, value, kBlock);
    return lanes;
}
#endif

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

// The 48 colour bytes of a block of three-sample pixels are three sets of
// lanes, each covering six pixels from pixel 5 * part on: the byte masks of
// those pixels, by their six bits of the block's mask.
constexpr int kSpreadPixels = 6;
alignas(16) constexpr auto kSpread = [] {
    std::array<std::array<std::array<uint8_t, kBlock>, 1 << kSpreadPixels>, 3> spread{};
    for (int part = 0; part < 3; ++part)
        for (int bits = 0; bits < 1 << kSpreadPixels; ++bits)
            for (int i = 0; i < kBlock; ++i) {
                const int pixel = (kBlock * part + i) / 3 - 5 * part;
                spread[part][bits][i] = (bits >> pixel & 1) != 0 ? 0xFF : 0;
            }
    return spread;
}();

// Alpha in real images comes in large even areas: a block whose pixels all
// stay is not touched, one whose pixels are all hidden is written whole, and
// the blocks on an edge are merged by a mask of their hidden pixels.
template <int samples>
[[gnu::always_inline]] inline void SetHiddenColour(uint8_t* plane, const Lanes* hidden,
                                                   uint32_t below, Lanes mask)
{
    if (below == kAllBelow) {
        for (int part = 0; part < samples; ++part) Store(plane + kBlock * part, hidden[part]);
        return;
    }
    if constexpr (samples == 1) {
        Store(plane, Select(mask, hidden[0], Load(plane)));
    } else {
        for (int part = 0; part < 3; ++part) {
            const uint8_t* spread = kSpread[part][below >> 5 * part & 0x3F].data();
            uint8_t* at = plane + kBlock * part;
            Store(at, Select(Load(spread), hidden[part], Load(at)));
        }
    }
}

// Hidden pixels' alpha becomes 0, and with binary alpha every other 255.
template <AlphaChange change>
[[gnu::always_inline]] inline void SetAlpha(uint8_t* alpha, Lanes mask)
{
    const Lanes visible = change == AlphaChange::Binary ? Splat(0xFF) : Load(alpha);
    Store(alpha, Select(mask, Splat(0), visible));
}

// The hidden colour of a block, in the lanes of the colour plane and of the
// low bytes.
struct HiddenLanes {
    Lanes high[3];
    Lanes low[3];
};

// One block of kBlock pixels from x on; returns how many were hidden.
template <int samples, AlphaChange change, bool wide>
[[gnu::always_inline]] inline int32_t CleanupBlock(const PixelRow& row, int32_t x,
                                                   uint8_t threshold, const HiddenLanes& hidden)
{
    const Lanes mask = Below(Load(row.alpha + x), threshold);
    const uint32_t below = BitsOf(mask);
    // Only binary alpha changes a block without hidden pixels.
    if (below == 0 && change != AlphaChange::Binary) return 0;
    if (below != 0) {
        SetHiddenColour<samples>(row.colour + samples * x, hidden.high, below, mask);
        if constexpr (wide)
            SetHiddenColour<samples>(row.extra + samples * x, hidden.low, below, mask);
    }
    // Alpha last: the colour planes above were chosen by its old values.
    if constexpr (change != AlphaChange::Keep) {
        SetAlpha<change>(row.alpha + x, mask);
        if (row.alphaLow != nullptr) SetAlpha<change>(row.alphaLow + x, mask);
    }
    return below == kAllBelow ? kBlock : CountBits(below);
}

// The count (< kBlock) pixels at the end of a row go through a block of
// copies, whose spare pixels are visible (no alpha is below 255) and are not
// copied back: the row's bytes may be the last of their plane.
template <int samples, AlphaChange change, bool wide>
int32_t CleanupTail(const PixelRow& row, int32_t x, int32_t count, uint8_t threshold,
                    const HiddenLanes& hidden)
{
    uint8_t colour[samples * kBlock], extra[samples * kBlock], alpha[kBlock], alphaLow[kBlock];
    const size_t colourBytes = size_t(samples) * size_t(count);
    std::memcpy(colour, row.colour + samples * x, colourBytes);
    if (wide) std::memcpy(extra, row.extra + samples * x, colourBytes);
    std::memset(alpha, 0xFF, kBlock);
    std::memcpy(alpha, row.alpha + x, size_t(count));
    if (row.alphaLow != nullptr) std::memcpy(alphaLow, row.alphaLow + x, size_t(count));
    const PixelRow block{colour, extra, alpha, row.alphaLow != nullptr ? alphaLow : nullptr};
    const int32_t hiddenPixels = CleanupBlock<samples, change, wide>(block, 0, threshold, hidden);
    std::memcpy(row.colour + samples * x, colour, colourBytes);
    if (wide) std::memcpy(row.extra + samples * x, extra, colourBytes);
    std::memcpy(row.alpha + x, alpha, size_t(count));
    if (row.alphaLow != nullptr) std::memcpy(row.alphaLow + x, alphaLow, size_t(count));
    return hiddenPixels;
}

template <int samples, AlphaChange change, bool wide>
int32_t CleanupBlocks(const PixelRow& row, int32_t width, uint8_t threshold,
                      const HiddenLanes& hidden)
{
    int32_t hiddenPixels = 0;
    int32_t x = 0;
    for (; x + kBlock <= width; x += kBlock)
        hiddenPixels += CleanupBlock<samples, change, wide>(row, x, threshold, hidden);
    if (x < width)
        hiddenPixels += CleanupTail<samples, change, wide>(row, x, width - x, threshold, hidden);
    return hiddenPixels;
}

template <int samples, AlphaChange change>
int32_t CleanupRowOf(const PixelRow& row, int32_t width, uint8_t threshold,
                     const HiddenLanes& hidden)
{
    return row.extra != nullptr
               ? CleanupBlocks<samples, change, true>(row, width, threshold, hidden)
               : CleanupBlocks<samples, change, false>(row, width, threshold, hidden);
}

template <int samples>
int32_t CleanupRowOf(const PixelRow& row, int32_t width, const RowCleanup& op,
                     const HiddenLanes& hidden)
{
    switch (op.alpha) {
        case AlphaChange::Keep:
            return CleanupRowOf<samples, AlphaChange::Keep>(row, width, op.threshold, hidden);
        case AlphaChange::ClearHidden:
            return CleanupRowOf<samples, AlphaChange::ClearHidden>(row, width, op.threshold,
                                                                   hidden);
        case AlphaChange::Binary:
            break;
    }
    return CleanupRowOf<samples, AlphaChange::Binary>(row, width, op.threshold, hidden);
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
    HiddenLanes hidden;
    for (int part = 0; part < 3; ++part) {
        hidden.high[part] = Load(high_ + kBlock * part);
        hidden.low[part] = Load(low_ + kBlock * part);
    }
    return op_.samplesPerPixel == 3 ? CleanupRowOf<3>(row, width, op_, hidden)
                                    : CleanupRowOf<1>(row, width, op_, hidden);
}

}  // namespace draxl
