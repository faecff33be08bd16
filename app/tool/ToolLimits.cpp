/*
 * Sets the memory and pixel limits that files are read with. The plane limits come from
 * ToolUsableMemory through PlaneLimitFor, and the window's pixel limit is held in a global that
 * the picture factory reads each time it creates an image.
 */
#include "app/tool/ToolLimits.h"

#include <atomic>
#include <memory>
#include <string>

#include "app/tool/CleanupRules.h"
#include "app/tool/MemoryBudget.h"
#include "png/png.h"

namespace draxl {

namespace {

// Atomic, so setting and reading it from different threads does not race.
std::atomic<uint64_t> windowPixelLimit{kNoPixelLimit};

}  // namespace

uint64_t WindowPlaneLimit()
{
    // 3 counts the image as opened, its working copy and the view's copy.
    return PlaneLimitFor(ToolUsableMemory(), 3, SaveKind::Optimized);
}

uint64_t WindowCleanupPlaneLimit(const CleanupOptions& options)
{
    // Each rule's buffers count as further images.
    return PlaneLimitFor(ToolUsableMemory(), 3 + ExtraImagesOf(options), SaveKind::Optimized);
}

void ApplyToolLimits(TPNGObject& image, uint64_t planeLimit)
{
    image.MaxPlaneBytes = planeLimit;
    image.MaxChunkCount = kToolChunkLimit;
    image.MaxChunkBodyBytes = kToolChunkBodyLimit;
}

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

void UseToolLimitsForPictures()
{
    TPicture::UnregisterGraphicClass("TPNGObject");
    TPicture::RegisterFileFormat("PNG", "Portable Network Graphics", "TPNGObject", [] {
        auto image = std::make_unique<TPNGObject>();
        ApplyToolLimits(*image, WindowPlaneLimit());
        // When no pixel limit is set, no hook is installed.
        if (const uint64_t maxPixels = WindowPixelLimit(); maxPixels != kNoPixelLimit)
            image->OnPlaneClaim = [owner = image.get(), maxPixels](uint64_t) {
                RefuseMorePixelsThan(*owner, maxPixels);
            };
        return image;
    });
}

}  // namespace draxl
