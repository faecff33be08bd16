#include "app/tool/ThresholdTool.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

#include "app/tool/AlphaCleanup.h"
#include "app/tool/CleanupRules.h"
#include "app/tool/ImageValidity.h"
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

std::atomic<uint64_t> windowPixelLimit{kNoPixelLimit};

// Puts the pixel limit before the image's own claim hook (a memory budget's)
// while the image is read, and gives the hook back afterwards.
class PixelLimitWhileReading {
public:
    PixelLimitWhileReading(TPNGObject& image, uint64_t maxPixels)
        : image_(image), ownHook_(image.OnPlaneClaim)
    {
        if (maxPixels == kNoPixelLimit) return;
        image.OnPlaneClaim = [&image, maxPixels, own = ownHook_](uint64_t planeBytes) {
            RefuseMorePixelsThan(image, maxPixels);
            if (own) own(planeBytes);
        };
    }
    ~PixelLimitWhileReading() { image_.OnPlaneClaim = std::move(ownHook_); }
    PixelLimitWhileReading(const PixelLimitWhileReading&) = delete;
    PixelLimitWhileReading& operator=(const PixelLimitWhileReading&) = delete;

private:
    TPNGObject& image_;
    std::function<void(uint64_t)> ownHook_;
};

}  // namespace

void RefuseMorePixelsThan(const TPNGObject& image, uint64_t maxPixels)
{
    const TChunkIHDR& header = image.HeaderChunk();
    const uint64_t pixels = uint64_t(header.Width) * uint64_t(header.Height);
    if (pixels <= maxPixels) return;
    throw EPNGSizeExceeds("The image has " + std::to_string(header.Width) + " x " +
                          std::to_string(header.Height) + " = " + std::to_string(pixels) +
                          " pixels, more than the limit of " + std::to_string(maxPixels) + ".");
}

void SetWindowPixelLimit(uint64_t maxPixels)
{
    windowPixelLimit = maxPixels;
}

uint64_t WindowPixelLimit()
{
    return windowPixelLimit;
}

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

// The library keeps a grey or RGB key colour and the alpha's significant
// bits; without alpha the first would leave the image transparent and the
// second does not fit the new colour type.
void DropAlpha(TPNGObject& image)
{
    if (!image.HasHeader()) return;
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

uint64_t WindowPlaneLimit()
{
    return PlaneLimitFor(ToolUsableMemory(), 3, SaveKind::Optimized);
}

uint64_t WindowCleanupPlaneLimit(const CleanupOptions& options)
{
    return PlaneLimitFor(ToolUsableMemory(), 3 + ExtraImagesOf(options), SaveKind::Optimized);
}

void ApplyToolLimits(TPNGObject& image, uint64_t planeLimit)
{
    image.MaxPlaneBytes = planeLimit;
    image.MaxChunkCount = kToolChunkLimit;
    image.MaxChunkBodyBytes = kToolChunkBodyLimit;
}

OpenNotes OpenSourceImage(TPNGObject& source, const std::string& fileName)
{
    return OpenSourceImage(source, fileName, WindowPlaneLimit(), WindowPixelLimit());
}

OpenNotes OpenSourceImage(TPNGObject& source, const std::string& fileName, uint64_t planeLimit,
                          uint64_t pixelLimit)
{
    PrepareSource(source, planeLimit);
    const PixelLimitWhileReading limit(source, pixelLimit);
    source.ReadFromFile(fileName);
    return CheckChunkStructure(source);
}

OpenNotes OpenSourceImage(TPNGObject& source, TStream& stream, uint64_t planeLimit,
                          uint64_t pixelLimit)
{
    PrepareSource(source, planeLimit);
    const PixelLimitWhileReading limit(source, pixelLimit);
    TBufferedStream buffered(stream);
    source.ReadFromStream(buffered);
    return CheckChunkStructure(source);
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
        if (const uint64_t maxPixels = WindowPixelLimit(); maxPixels != kNoPixelLimit)
            image->OnPlaneClaim = [owner = image.get(), maxPixels](uint64_t) {
                RefuseMorePixelsThan(*owner, maxPixels);
            };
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
