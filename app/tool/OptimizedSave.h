// The tool's optimised save, free of window code so that the command line and
// the window share it: the working image with the same pixels and chunks as
// a plain save, written as small as the library can make it.
#pragma once

#include <optional>
#include <string>

#include "png/StoredImageData.h"
#include "png/png.h"

namespace draxl {

// Writes working to fileName through a temporary file that replaces it only
// once complete, so a failed save leaves an existing file as it was.
// progress runs on the caller's thread.
OptimizeResult SaveOptimized(TPNGObject& working, const std::string& fileName,
                             const OptimizeOptions& options = {},
                             const OptimizeProgress& progress = {});

// The image data of the PNG file fileName as stored, for
// OptimizeOptions::original; none when it cannot be read or is no PNG file.
std::optional<StoredImageData> ReadInputImageData(const std::string& fileName);

// The same into a stream that is not a file of its own (standard output).
OptimizeResult SaveOptimized(TPNGObject& working, TStream& target,
                             const OptimizeOptions& options = {},
                             const OptimizeProgress& progress = {});

}  // namespace draxl
