#include "app/tool/ThresholdTool.h"

#include <algorithm>
#include <memory>

#include "app/tool/AlphaCleanup.h"
#include "app/tool/MemoryBudget.h"
#include "png/png.h"

namespace draxl {

namespace {

uint8_t ThresholdLevel(int32_t threshold)
{
    return static_cast<uint8_t>(std::clamp(threshold, 0, 255));
}

void PrepareSource(TPNGObject& source, uint64_t planeLimit)
{
    ApplyToolLimits(source, planeLimit);
    source.ExactSamples = true;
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
    ApplyCleanup(image, ThresholdLevel(threshold), CleanupOptions{});
}

void DropAlpha(TPNGObject& image)
{
    if (image.HasHeader()) image.DropTransparency();
}

CleanupResult ApplyThreshold(const TPNGObject& source, TPNGObject& working, int32_t threshold,
                             const CleanupOptions& options)
{
    // The limit reads the system's memory facts: only bleeding needs it.
    const bool bleeds = options.fill == HiddenFill::Bleed;
    return ApplyThreshold(source, working, threshold, options,
                          bleeds ? WindowBleedPlaneLimit() : UINT64_MAX);
}

CleanupResult ApplyThreshold(const TPNGObject& source, TPNGObject& working, int32_t threshold,
                             const CleanupOptions& options, uint64_t bleedPlaneLimit)
{
    working.CopyFrom(&source);
    if (options.fill == HiddenFill::Bleed && working.HasHeader() &&
        working.HeaderChunk().PlaneBytesNeeded() > bleedPlaneLimit) {
        const TChunkIHDR& header = working.HeaderChunk();
        return {CleanupStatus::BleedTooLarge, 0, uint64_t(header.Width) * uint64_t(header.Height)};
    }
    return ApplyCleanup(working, ThresholdLevel(threshold), options);
}

CleanupResult ApplyThresholdOpaque(const TPNGObject& source, TPNGObject& working, int32_t threshold,
                                   const CleanupOptions& options)
{
    const CleanupResult result = ApplyThreshold(source, working, threshold, options);
    DropAlpha(working);
    return result;
}

uint64_t WindowPlaneLimit()
{
    return PlaneLimitFor(ToolUsableMemory(), 3, SaveKind::Optimized);
}

uint64_t WindowBleedPlaneLimit()
{
    return PlaneLimitFor(ToolUsableMemory(), 3 + kBleedImages, SaveKind::Optimized);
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
    PrepareSource(source, planeLimit);
    source.ReadFromFile(fileName);
}

void OpenSourceImage(TPNGObject& source, TStream& stream, uint64_t planeLimit)
{
    PrepareSource(source, planeLimit);
    TBufferedStream buffered(stream);
    source.ReadFromStream(buffered);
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

namespace {

void WriteBuffered(TPNGObject& image, TStream& stream, uint8_t deflateLevel)
{
    image.DeflateLevel = deflateLevel;
    TBufferedStream buffered(stream);
    image.WriteToStream(buffered);
    buffered.Flush();
}

}  // namespace

void SaveWorkingImage(TPNGObject& working, TStream& stream)
{
    WriteBuffered(working, stream, 9);
}

void WriteQuickImage(TPNGObject& image, TStream& stream)
{
    WriteBuffered(image, stream, 1);
}

}  // namespace draxl
