#include "app/tool/OptimizedSave.h"

#include "png/png.h"

namespace draxl {

namespace {

// More than any image the tool opens could need: the planes of the largest.
constexpr size_t kLongestStoredData = size_t{4} << 30;

}  // namespace

std::optional<StoredImageData> ReadInputImageData(const std::string& fileName)
{
    try {
        TFileStream file(fileName, TFileStream::Mode::OpenReadDenyWrite);
        TBufferedStream buffered(file);
        return ReadStoredImageData(buffered, kLongestStoredData);
    } catch (const std::exception&) {
        return std::nullopt;  // only a chance to be smaller: the save goes on without it
    }
}

OptimizeResult SaveOptimized(TPNGObject& working, const std::string& fileName,
                             const OptimizeOptions& options, const OptimizeProgress& progress)
{
    TFileReplacement file(fileName);
    const OptimizeResult result = SaveOptimized(working, file, options, progress);
    file.Commit();
    return result;
}

OptimizeResult SaveOptimized(TPNGObject& working, TStream& target, const OptimizeOptions& options,
                             const OptimizeProgress& progress)
{
    TBufferedStream stream(target);
    const OptimizeResult result = WriteOptimized(working, stream, options, progress);
    stream.Flush();
    return result;
}

}  // namespace draxl
