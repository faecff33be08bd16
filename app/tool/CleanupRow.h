// The pixel pass of the threshold, one row at a time: what happens to the
// colour and the alpha of the pixels whose alpha is below the threshold (the
// hidden ones) and of the others.
#pragma once

#include <array>
#include <cstdint>

namespace draxl {

// From the weakest to the strongest, each doing what the one before does.
enum class AlphaChange : uint8_t {
    Keep,
    ClearHidden,  // hidden pixels' alpha becomes 0
    Binary,       // hidden pixels' alpha becomes 0, every other 255
};

struct RowCleanup {
    uint8_t threshold = 0;
    int samplesPerPixel = 3;  // bytes of the colour plane per pixel: 1 or 3
    // The colour plane bytes and the low bytes a hidden pixel takes, in plane order.
    std::array<uint8_t, 3> hiddenHigh{};
    std::array<uint8_t, 3> hiddenLow{};
    AlphaChange alpha = AlphaChange::Keep;
};

// One row of the planes; the optional ones are null when the image has none.
struct PixelRow {
    uint8_t* colour = nullptr;
    uint8_t* extra = nullptr;     // low bytes of 16-bit colour samples
    uint8_t* alpha = nullptr;     // compared with the threshold
    uint8_t* alphaLow = nullptr;  // low bytes of 16-bit alpha: changed with alpha
};

// The pass of one operation, prepared once for all rows of an image.
class CleanupRowPass {
public:
    explicit CleanupRowPass(const RowCleanup& op);
    // Applies the operation to the width pixels of row; returns how many were
    // hidden.
    int32_t operator()(const PixelRow& row, int32_t width) const;

    // The plane bytes of a block of hidden pixels, for the high and low bytes.
    static constexpr int kBlockBytes = 3 * 16;

private:
    RowCleanup op_;
    uint8_t high_[kBlockBytes];
    uint8_t low_[kBlockBytes];
};

}  // namespace draxl
