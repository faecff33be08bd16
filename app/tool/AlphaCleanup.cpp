#include "app/tool/AlphaCleanup.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "app/tool/AlphaHistogram.h"
#include "app/tool/Bleed.h"
#include "app/tool/CleanupRow.h"
#include "app/tool/CleanupRules.h"
#include "app/tool/ThresholdEffect.h"
#include "platform/os/RunPieces.h"
#include "png/png.h"

namespace draxl {

namespace {

// Bytes of the colour plane per pixel of an image with an alpha channel.
int SamplesPerPixel(const TChunkIHDR& header)
{
    return header.ColorType == 6 ? 3 : 1;
}

// The planes a per-pixel threshold walks: colour and alpha, and for 16-bit
// samples the low bytes, all laid out as the header's fields say.
bool HasPixelPlanes(const TChunkIHDR& header)
{
    const bool extraNeeded = header.BitDepth == 16;
    return header.ColorPlaneMatchesFields() && header.AlphaPlane != nullptr &&
           (!extraNeeded || header.ExtraPlane != nullptr) &&
           header.BitCount() == 8 * SamplesPerPixel(header);
}

struct Rgb {
    uint8_t red, green, blue;
};

// Colour planes and palettes hold samples through the gamma map, as decoding
// a pixel of that colour would leave them; saving maps them back.
Rgb PlaneColour(const TPNGObject& image, const CleanupOptions& options)
{
    if (options.fill != HiddenFill::Colour) return {0, 0, 0};
    const auto& gamma = image.GammaMap;
    return {gamma[options.colour >> 16 & 0xFF], gamma[options.colour >> 8 & 0xFF],
            gamma[options.colour & 0xFF]};
}

// Grey samples are stored as read (their palette carries the gamma).
uint8_t GreyOf(uint32_t colour)
{
    const uint32_t red = colour >> 16 & 0xFF, green = colour >> 8 & 0xFF, blue = colour & 0xFF;
    return static_cast<uint8_t>((299 * red + 587 * green + 114 * blue + 500) / 1000);
}

// Bleeding starts from black: pixels no ring reaches stay so.
RowCleanup RowOperation(const TPNGObject& image, uint8_t threshold, const CleanupOptions& options)
{
    RowCleanup op;
    op.threshold = threshold;
    op.samplesPerPixel = SamplesPerPixel(image.HeaderChunk());
    op.alpha = AlphaChangeOf(options);
    if (options.fill == HiddenFill::Colour) {
        const Rgb colour = PlaneColour(image, options);
        const uint8_t grey = GreyOf(options.colour);
        op.hiddenHigh = op.samplesPerPixel == 3
                            ? std::array<uint8_t, 3>{colour.blue, colour.green, colour.red}
                            : std::array<uint8_t, 3>{grey, grey, grey};
        // An 8-bit colour c is the 16-bit sample c * 257.
        op.hiddenLow = op.hiddenHigh;
    }
    return op;
}

CleanupResult CleanPixels(TPNGObject& image, uint8_t threshold, const CleanupOptions& options)
{
    const TChunkIHDR& header = image.HeaderChunk();
    CleanupResult result{CleanupStatus::Applied, 0,
                         uint64_t(header.Width) * uint64_t(header.Height)};
    if (!HasPixelPlanes(header) || result.pixels == 0) return result;
    // Which pixels are hidden, taken before the row pass changes alpha.
    std::optional<HiddenBleed> bleed;
    if (options.fill == HiddenFill::Bleed)
        bleed.emplace(header.AlphaPlane, header.Width, header.Height, threshold, options.threads);
    const RowCleanup op = RowOperation(image, threshold, options);
    const CleanupRowPass pass(op);
    for (int32_t y = 0; y < header.Height; ++y) {
        const PixelRow row{image.ImageRow(y), image.ExtraRow(y), image.AlphaRow(y),
                           image.AlphaLowRow(y)};
        result.hiddenPixels += uint64_t(pass(row, header.Width));
    }
    if (bleed)
        bleed->Fill({image.ImageRow(0), image.ExtraRow(0), -std::ptrdiff_t{header.RowStride},
                     op.samplesPerPixel},
                    options.bleedLimit, options.threads);
    return result;
}

uint8_t NewAlpha(uint8_t alpha, bool hidden, AlphaChange change)
{
    if (hidden && change != AlphaChange::Keep) return 0;
    return change == AlphaChange::Binary ? 255 : alpha;
}

// Drawing chooses its path by this flag; it is set as reading the table
// from a file would set it.
void UpdateBinaryAlpha(TChunktRNS& transparency)
{
    const auto length = std::min<size_t>(transparency.BodySize(), transparency.AlphaTable.size());
    const auto translucent =
        std::count_if(transparency.AlphaTable.begin(), transparency.AlphaTable.begin() + length,
                      [](uint8_t alpha) { return alpha != 255; });
    transparency.BinaryAlpha = translucent == 1;
}

// Each pixel keeps its index; the entries whose alpha is below the threshold
// change. The logical palette is what PLTE is written from, the colour table
// what drawing uses, so both change; tRNS is written from AlphaTable.
CleanupResult CleanPaletteEntries(TPNGObject& image, uint8_t threshold,
                                  const CleanupOptions& options)
{
    TChunkIHDR& header = image.HeaderChunk();
    const uint64_t pixels = uint64_t(header.Width) * uint64_t(header.Height);
    if (!AppliesToPalettes(options)) return {CleanupStatus::PaletteNoBleed, 0, pixels};
    CleanupResult result{CleanupStatus::Applied, 0, pixels};
    auto* transparency = image.ChunkList().FindChunk<TChunktRNS>();
    if (transparency == nullptr || header.PlanePalette == nullptr) return result;
    PALETTEENTRY entries[256] = {};
    const unsigned count = GetPaletteEntries(header.PlanePalette, 0, 256, entries);
    const std::array<uint64_t, 256> perIndex = PixelsPerIndex(image);
    const Rgb colour = PlaneColour(image, options);
    const AlphaChange change = AlphaChangeOf(options);
    for (unsigned i = 0; i < count; ++i) {
        uint8_t& alpha = transparency->AlphaTable[i];
        const bool hidden = alpha < threshold;
        if (hidden) {
            result.hiddenPixels += perIndex[i];
            entries[i] = {colour.red, colour.green, colour.blue, entries[i].peFlags};
        }
        alpha = NewAlpha(alpha, hidden, change);
    }
    SetPaletteEntries(header.PlanePalette, 0, count, entries);
    header.CopyPaletteToDib(header.PlanePalette);
    if (change != AlphaChange::Keep) UpdateBinaryAlpha(*transparency);
    return result;
}

CleanupResult CleanImage(TPNGObject& image, uint8_t threshold, const CleanupOptions& options)
{
    switch (EffectOf(image)) {
        case ThresholdEffect::PerPixel:
            return CleanPixels(image, threshold, options);
        case ThresholdEffect::PaletteEntries:
            return CleanPaletteEntries(image, threshold, options);
        case ThresholdEffect::NoAlpha:
            return {CleanupStatus::NoAlpha, 0,
                    uint64_t(std::max(image.Width(), 0)) * uint64_t(std::max(image.Height(), 0))};
        case ThresholdEffect::Empty:
            break;
    }
    return {};
}

std::vector<TPNGObject*> OwnFrames(const TPNGObject& image)
{
    std::vector<TPNGObject*> frames;
    for (const TChunkfcTL* control : AnimationFrames(image))
        if (control->Frame != nullptr) frames.push_back(control->Frame.get());
    return frames;
}

// Frames side by side, one thread each, except under rules that hold
// buffers per frame (Bleed's): those take one frame at a time on every
// thread, so that they hold no more than for the image itself.
std::vector<CleanupResult> CleanFrames(const std::vector<TPNGObject*>& frames, uint8_t threshold,
                                       const CleanupOptions& options)
{
    std::vector<CleanupResult> results(frames.size());
    const bool oneAtATime = ExtraImagesOf(options) > 0;
    CleanupOptions perFrame = options;
    if (!oneAtATime) perFrame.threads = 1;
    const int32_t threads = oneAtATime ? 1 : options.threads > 0 ? options.threads : UsableCores();
    RunPieces(int32_t(frames.size()), threads, [&](int32_t i) {
        results[size_t(i)] = CleanImage(*frames[size_t(i)], threshold, perFrame);
    });
    return results;
}

}  // namespace

CleanupResult ApplyCleanup(TPNGObject& image, uint8_t threshold, const CleanupOptions& options)
{
    CleanupResult result = CleanImage(image, threshold, options);
    result.frames = uint32_t(AnimationFrames(image).size());
    for (const CleanupResult& frame : CleanFrames(OwnFrames(image), threshold, options)) {
        result.hiddenPixels += frame.hiddenPixels;
        result.pixels += frame.pixels;
    }
    return result;
}

}  // namespace draxl
