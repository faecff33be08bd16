// How the tool opens and saves an image: with its limits, every sample kept
// as the file holds it, and the chunk structure checked before any work.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/tool/ToolLimits.h"

namespace draxl {

class TPNGObject;
class TStream;

// Reads fileName into source with the tool's limits (the window's planes and
// pixels unless planeLimit and pixelLimit say otherwise), keeping every
// sample as the file holds it (no gamma applied), so that saving changes
// nothing but what the threshold blackens. An image over pixelLimit is
// refused once its header is read, before its planes are made. A file the
// tool could not write back valid is refused (EDamagedImage, see
// CheckChunkStructure); the result notes each ancillary chunk dropped to
// keep it valid.
using OpenNotes = std::vector<std::string>;
OpenNotes OpenSourceImage(TPNGObject& source, const std::string& fileName);
OpenNotes OpenSourceImage(TPNGObject& source, const std::string& fileName, uint64_t planeLimit,
                          uint64_t pixelLimit = kNoPixelLimit);
// The same from a stream that may be a pipe (standard input).
OpenNotes OpenSourceImage(TPNGObject& source, TStream& stream, uint64_t planeLimit,
                          uint64_t pixelLimit = kNoPixelLimit);

// Writes working to fileName at the strongest deflate level, with the other
// settings the copy took from the opened image.
void SaveWorkingImage(TPNGObject& working, const std::string& fileName);
// The same to a stream that may be a pipe (standard output).
void SaveWorkingImage(TPNGObject& working, TStream& stream);
// Writes image to stream at the fastest deflate level, for a hand-over that
// must not keep the user waiting (the clipboard); the pixels are the same.
void WriteQuickImage(TPNGObject& image, TStream& stream);

}  // namespace draxl
