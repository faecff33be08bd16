/*
 * Opens and saves images for the tool. Each open applies the plane limit and exact samples to the
 * source, wraps its plane-claim hook with a pixel limit for the length of the read, reads from a
 * file or a buffered stream, and returns CheckChunkStructure's notes. Each save sets the deflate
 * level first: 9 for a working image, 1 for a quick hand-over. Writes to a stream go through a
 * buffer that is flushed before the call returns.
 */
#include "app/tool/ImageFiles.h"

#include <functional>

#include "app/tool/ImageValidity.h"
#include "png/png.h"

namespace draxl {

namespace {

void PrepareSource(TPNGObject& source, uint64_t planeLimit)
{
    ApplyToolLimits(source, planeLimit);
    source.ExactSamples = true;
}

// Puts the pixel limit before the image's own claim hook (a memory budget's)
// while the image is read, and gives the hook back afterwards.
class PixelLimitWhileReading {
public:
    PixelLimitWhileReading(TPNGObject& image, uint64_t maxPixels)
        : image_(image), ownHook_(image.OnPlaneClaim)
    {
        // With no limit the image keeps its own hook, and the destructor puts that same hook back.
        if (maxPixels == kNoPixelLimit) return;
        // The lambda holds its own copy of the old hook, so moving ownHook_ out in the destructor
        // leaves the wrapper intact while it is still installed. The pixel check runs before the
        // old hook, so an image that is too large is refused before its planes are claimed.
        image.OnPlaneClaim = [&image, maxPixels, own = ownHook_](uint64_t planeBytes) {
            RefuseMorePixelsThan(image, maxPixels);
            if (own) own(planeBytes);
        };
    }
    // The guard is a local, so the hook is restored even when reading or checking throws.
    ~PixelLimitWhileReading() { image_.OnPlaneClaim = std::move(ownHook_); }
    PixelLimitWhileReading(const PixelLimitWhileReading&) = delete;
    PixelLimitWhileReading& operator=(const PixelLimitWhileReading&) = delete;

private:
    TPNGObject& image_;
    std::function<void(uint64_t)> ownHook_;
};

void WriteBuffered(TPNGObject& image, TStream& stream, uint8_t deflateLevel)
{
    image.DeflateLevel = deflateLevel;
    TBufferedStream buffered(stream);
    image.WriteToStream(buffered);
    // Flushed explicitly so every buffered byte reaches stream, and any write failure is raised,
    // before buffered goes out of scope.
    buffered.Flush();
}

}  // namespace

OpenNotes OpenSourceImage(TPNGObject& source, const std::string& fileName)
{
    return OpenSourceImage(source, fileName, WindowPlaneLimit(), WindowPixelLimit());
}

OpenNotes OpenSourceImage(TPNGObject& source, const std::string& fileName, uint64_t planeLimit,
                          uint64_t pixelLimit)
{
    PrepareSource(source, planeLimit);
    // Declared before the read and alive until return, so the limit covers every plane claimed
    // while reading.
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

void SaveWorkingImage(TPNGObject& working, const std::string& fileName)
{
    working.DeflateLevel = 9;
    working.WriteToFile(fileName);
}

void SaveWorkingImage(TPNGObject& working, TStream& stream)
{
    WriteBuffered(working, stream, 9);
}

void WriteQuickImage(TPNGObject& image, TStream& stream)
{
    WriteBuffered(image, stream, 1);
}

}  // namespace draxl
