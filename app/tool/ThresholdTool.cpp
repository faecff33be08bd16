#include "app/tool/ThresholdTool.h"

#include <algorithm>

#include "app/tool/CleanupRules.h"
#include "app/tool/ImageValidity.h"
#include "app/tool/ToolLimits.h"
#include "png/png.h"

namespace draxl {

namespace {

uint8_t ThresholdLevel(int32_t threshold)
{
    return static_cast<uint8_t>(std::clamp(threshold, 0, 255));
}

// The library keeps a grey or RGB key colour and the alpha's significant
// bits; without alpha the first would leave the image transparent and the
// second does not fit the new colour type.
void DropImageAlpha(TPNGObject& image)
{
    image.DropTransparency();
    TPNGList& chunks = image.ChunkList();
    chunks.DeleteChunk(chunks.FindChunk<TChunktRNS>());
    constexpr ChunkKind kSignificantBits = MakeKind("sBIT");
    const int32_t channels =
        *ColourTypeBodySize(kSignificantBits, image.HeaderChunk().ColorType, 0);
    for (TChunk* chunk : chunks)
        if (chunk->Kind() == kSignificantBits)
            chunk->ResizeBody(std::min(channels, chunk->BodySize()));
}

}  // namespace

void BlackenBelow(TPNGObject& image, int32_t threshold)
{
    ApplyCleanup(image, ThresholdLevel(threshold), CleanupOptions{});
}

// Frames are encoded in the image's format, so they lose their alpha with it;
// with no alpha left to blend with, each frame replaces its region.
void DropAlpha(TPNGObject& image)
{
    if (!image.HasHeader()) return;
    DropImageAlpha(image);
    for (TChunkfcTL* control : AnimationFrames(image)) {
        control->BlendOp = FrameBlend::Source;
        if (control->Frame != nullptr && control->Frame->HasHeader())
            DropImageAlpha(*control->Frame);
    }
}

CleanupResult ApplyThreshold(const TPNGObject& source, TPNGObject& working, int32_t threshold,
                             const CleanupOptions& options)
{
    // The limit reads the system's memory facts: only rules with buffers need it.
    const bool holdsBuffers = ExtraImagesOf(options) > 0;
    return ApplyThreshold(source, working, threshold, options,
                          holdsBuffers ? WindowCleanupPlaneLimit(options) : UINT64_MAX);
}

CleanupResult ApplyThreshold(const TPNGObject& source, TPNGObject& working, int32_t threshold,
                             const CleanupOptions& options, uint64_t bufferPlaneLimit)
{
    working.CopyFrom(&source);
    if (ExtraImagesOf(options) > 0 && working.HasHeader() &&
        working.HeaderChunk().PlaneBytesNeeded() > bufferPlaneLimit) {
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

void ApplyViewGamma(TGraphic* graphic)
{
    if (auto* image = dynamic_cast<TPNGObject*>(graphic)) ApplyFileGamma(*image);
}

}  // namespace draxl
