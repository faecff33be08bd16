#include "app/tool/OptimizedSave.h"

#include "png/png.h"

namespace draxl {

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
