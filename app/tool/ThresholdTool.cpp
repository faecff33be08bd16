#include "app/tool/ThresholdTool.h"

#include <unistd.h>

#include <algorithm>
#include <memory>

#include "app/tool/AlphaCleanup.h"
#include "png/png.h"

namespace draxl {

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
    ApplyCleanup(image, static_cast<uint8_t>(std::clamp(threshold, 0, 255)), CleanupOptions{});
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

uint64_t ToolPlaneLimit()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return TPNGObject::kNoPlaneLimit;
    return uint64_t(pages) * uint64_t(pageSize) / 2;
}

void OpenSourceImage(TPNGObject& source, const std::string& fileName)
{
    source.MaxPlaneBytes = ToolPlaneLimit();
    source.ReadFromFile(fileName);
}

void UseToolLimitsForPictures()
{
    TPicture::UnregisterGraphicClass("TPNGObject");
    TPicture::RegisterFileFormat("PNG", "Portable Network Graphics", "TPNGObject", [] {
        auto image = std::make_unique<TPNGObject>();
        image->MaxPlaneBytes = ToolPlaneLimit();
        return image;
    });
}

void SaveWorkingImage(TPNGObject& working, const std::string& fileName)
{
    working.DeflateLevel = 9;
    working.WriteToFile(fileName);
}

}  // namespace draxl
