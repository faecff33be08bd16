#include "app/tool/OptimizedSave.h"

#include "platform/Streams.h"

namespace draxl {

OptimizeResult SaveOptimized(TPNGObject& working, const std::string& fileName,
                             const OptimizeOptions& options, const OptimizeProgress& progress)
{
    TFileReplacement file(fileName);
    TBufferedStream stream(file);
    const OptimizeResult result = WriteOptimized(working, stream, options, progress);
    stream.Flush();
    file.Commit();
    return result;
}

}  // namespace draxl
