#include "app/tool/ThresholdTool.h"

#include <algorithm>
#include <memory>

#include "app/tool/BlackenRow.h"
#include "app/tool/MemoryBudget.h"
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

void BlackenPixels(TPNGObject& image, uint8_t threshold)
{
    const TChunkIHDR& header = image.HeaderChunk();
    if (!HasPixelPlanes(header)) return;
    const int samples = SamplesPerPixel(header);
    for (int32_t y = 0; y < header.Height; ++y) {
        const uint8_t* alpha = image.AlphaRow(y);
        BlackenRow(image.ImageRow(y), alpha, header.Width, samples, threshold);
        if (uint8_t* extra = image.ExtraRow(y))
            BlackenRow(extra, alpha, header.Width, samples, threshold);
    }
}

// Each pixel keeps its index and so its alpha; the entries it points at turn
// black. The logical palette is what PLTE is written from, the colour table
// what drawing uses, so both change.
void BlackenPaletteEntries(TPNGObject& image, uint8_t threshold)
{
    const auto* transparency = image.ChunkList().FindChunk<TChunktRNS>();
    TChunkIHDR& header = image.HeaderChunk();
    if (transparency == nullptr || header.PlanePalette == nullptr) return;
    PALETTEENTRY entries[256] = {};
    const unsigned count = GetPaletteEntries(header.PlanePalette, 0, 256, entries);
    for (unsigned i = 0; i < count; ++i)
        if (transparency->AlphaTable[i] < threshold) entries[i] = {0, 0, 0, entries[i].peFlags};
    SetPaletteEntries(header.PlanePalette, 0, count, entries);
    header.CopyPaletteToDib(header.PlanePalette);
}

}  // namespace

ThresholdEffect EffectOf(const TPNGObject& image)
{
    if (image.IsEmpty() || !image.HasHeader()) return ThresholdEffect::Empty;
    switch (image.HeaderChunk().ColorType) {
        case 4:
        case 6:
            return ThresholdEffect::PerPixel;
        case 3:
            return image.ChunkList().FindChunk<TChunktRNS>() != nullptr
                       ? ThresholdEffect::PaletteEntries
                       : ThresholdEffect::NoAlpha;
        default:
            return ThresholdEffect::NoAlpha;
    }
}

void BlackenBelow(TPNGObject& image, int32_t threshold)
{
    const auto level = static_cast<uint8_t>(std::clamp(threshold, 0, 255));
    switch (EffectOf(image)) {
        case ThresholdEffect::PerPixel:
            BlackenPixels(image, level);
            break;
        case ThresholdEffect::PaletteEntries:
            BlackenPaletteEntries(image, level);
            break;
        case ThresholdEffect::Empty:
        case ThresholdEffect::NoAlpha:
            break;
    }
}

void DropAlpha(TPNGObject& image)
{
    if (image.HasHeader()) image.DropTransparency();
}

void ApplyThreshold(const TPNGObject& source, TPNGObject& working, int32_t threshold)
{
    working.CopyFrom(&source);
    BlackenBelow(working, threshold);
}

void ApplyThresholdOpaque(const TPNGObject& source, TPNGObject& working, int32_t threshold)
{
    ApplyThreshold(source, working, threshold);
    DropAlpha(working);
}

uint64_t ToolUsableMemory()
{
    return UsableMemory(ReadMemoryFacts());
}

uint64_t WindowPlaneLimit()
{
    return PlaneLimitFor(ToolUsableMemory(), 3);
}

void ApplyToolLimits(TPNGObject& image, uint64_t planeLimit)
{
    image.MaxPlaneBytes = planeLimit;
    image.MaxChunkCount = kToolChunkLimit;
}

void OpenSourceImage(TPNGObject& source, const std::string& fileName)
{
    OpenSourceImage(source, fileName, WindowPlaneLimit());
}

void OpenSourceImage(TPNGObject& source, const std::string& fileName, uint64_t planeLimit)
{
    ApplyToolLimits(source, planeLimit);
    source.ExactSamples = true;
    source.ReadFromFile(fileName);
}

void ApplyViewGamma(TGraphic* graphic)
{
    if (auto* image = dynamic_cast<TPNGObject*>(graphic)) ApplyFileGamma(*image);
}

void UseToolLimitsForPictures()
{
    TPicture::UnregisterGraphicClass("TPNGObject");
    TPicture::RegisterFileFormat("PNG", "Portable Network Graphics", "TPNGObject", [] {
        auto image = std::make_unique<TPNGObject>();
        ApplyToolLimits(*image, WindowPlaneLimit());
        return image;
    });
}

void SaveWorkingImage(TPNGObject& working, const std::string& fileName)
{
    working.DeflateLevel = 9;
    working.WriteToFile(fileName);
}

}  // namespace draxl
