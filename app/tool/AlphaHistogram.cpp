/*
 * Counts how many pixels carry each alpha value, and reads one pixel's alpha. Images with an alpha
 * plane count that plane's bytes directly. Indexed images count pixels per palette index and then
 * move each index's count to its tRNS alpha. AlphaHistogram adds in the counts of an animation's
 * own frames. Both counting paths share CountBytes.
 */
#include "app/tool/AlphaHistogram.h"

#include <algorithm>
#include <cstring>

#include "app/tool/ThresholdEffect.h"
#include "png/png.h"

namespace draxl {

namespace {

// Adds the values of n bytes to counts. Four tables take turns so that
// increments of equal neighbouring bytes do not wait on each other; their
// 32-bit cells are folded into counts before they could overflow.
void CountBytes(const uint8_t* bytes, size_t n, AlphaCounts& counts)
{
    // With blocks of 2^30 bytes split over four tables, no 32-bit cell exceeds 2^28 before
    // folding. A tail of at most seven bytes keeps it well under 2^32.
    constexpr size_t kBlock = size_t{1} << 30;  // 2^28 increments per table at most
    std::array<std::array<uint32_t, 256>, 4> tables;
    while (n > 0) {
        const size_t block = std::min(n, kBlock);
        for (auto& table : tables) table.fill(0);
        size_t i = 0;
        // Eight bytes are read per step through memcpy, which needs no alignment; byte k of each
        // word goes to table k mod 4.
        for (; i + 8 <= block; i += 8) {
            uint64_t word;
            std::memcpy(&word, bytes + i, sizeof word);
            ++tables[0][word & 0xFF];
            ++tables[1][(word >> 8) & 0xFF];
            ++tables[2][(word >> 16) & 0xFF];
            ++tables[3][(word >> 24) & 0xFF];
            ++tables[0][(word >> 32) & 0xFF];
            ++tables[1][(word >> 40) & 0xFF];
            ++tables[2][(word >> 48) & 0xFF];
            ++tables[3][word >> 56];
        }
        for (; i < block; ++i) ++tables[0][bytes[i]];
        // Each block's tables are summed into the 64-bit counts before being zeroed for the next
        // block.
        for (int v = 0; v < 256; ++v)
            counts[v] += uint64_t{tables[0][v]} + tables[1][v] + tables[2][v] + tables[3][v];
        bytes += block;
        n -= block;
    }
}

const TChunktRNS* PaletteAlpha(const TPNGObject& image)
{
    // A tRNS table is used only when the threshold acts on palette entries.
    return EffectOf(image) == ThresholdEffect::PaletteEntries
               ? image.ChunkList().FindChunk<TChunktRNS>()
               : nullptr;
}

int IndexAt(const uint8_t* row, int32_t x, int bits)
{
    // Indexes are packed from the high bit first. With bits=4 and x=3, bit is 12, giving the low
    // nibble of byte 1. With bits=1 and x=10, it is byte 1 shifted right by 5.
    const int32_t bit = x * bits;
    return (row[bit >> 3] >> (8 - bits - (bit & 7))) & ((1 << bits) - 1);
}

}  // namespace

std::array<uint64_t, 256> PixelsPerIndex(const TPNGObject& image)
{
    AlphaCounts counts{};
    const TChunkIHDR& header = image.HeaderChunk();
    const int bits = header.BitCount();
    // Any other depth, or a plane that disagrees with the header, leaves every count zero.
    if (!header.ColorPlaneMatchesFields() || (bits != 1 && bits != 4 && bits != 8)) return counts;
    for (int32_t y = 0; y < header.Height; ++y) {
        const uint8_t* row = image.ImageRow(y);
        if (bits == 8) {
            // Only Width bytes are counted, so any row padding is skipped.
            CountBytes(row, size_t(header.Width), counts);
            continue;
        }
        for (int32_t x = 0; x < header.Width; ++x) ++counts[IndexAt(row, x, bits)];
    }
    return counts;
}

namespace {

std::optional<AlphaCounts> ImageHistogram(const TPNGObject& image)
{
    if (EffectOf(image) == ThresholdEffect::PerPixel) {
        const TChunkIHDR& header = image.HeaderChunk();
        if (header.AlphaPlane == nullptr) return std::nullopt;
        AlphaCounts counts{};
        CountBytes(header.AlphaPlane, header.AlphaPlaneBytes(), counts);
        return counts;
    }
    const TChunktRNS* transparency = PaletteAlpha(image);
    if (transparency == nullptr) return std::nullopt;
    const std::array<uint64_t, 256> perIndex = PixelsPerIndex(image);
    AlphaCounts counts{};
    // Each index's pixels land under its entry's alpha; e.g. 500 pixels of index 3 with alpha 0
    // add 500 to counts[0].
    for (int i = 0; i < 256; ++i) counts[transparency->AlphaTable[i]] += perIndex[i];
    return counts;
}

}  // namespace

// Frames have the image's format: they have counts whenever the image has.
std::optional<AlphaCounts> AlphaHistogram(const TPNGObject& image)
{
    std::optional<AlphaCounts> counts = ImageHistogram(image);
    // An image without counts ignores its frames, and a frame without counts is skipped below.
    if (!counts) return counts;
    for (const TChunkfcTL* control : AnimationFrames(image)) {
        if (control->Frame == nullptr) continue;
        const std::optional<AlphaCounts> frame = ImageHistogram(*control->Frame);
        if (!frame) continue;
        for (int v = 0; v < 256; ++v) (*counts)[v] += (*frame)[v];
    }
    return counts;
}

uint8_t AlphaAt(const TPNGObject& image, int32_t x, int32_t y)
{
    if (const uint8_t* alpha = image.AlphaRow(y)) return alpha[x];
    const TChunktRNS* transparency = PaletteAlpha(image);
    // Without a usable tRNS table or matching plane, the pixel counts as fully opaque.
    if (transparency == nullptr || !image.HeaderChunk().ColorPlaneMatchesFields()) return 255;
    return transparency->AlphaTable[IndexAt(image.ImageRow(y), x, image.HeaderChunk().BitCount())];
}

}  // namespace draxl
