// The chunk rules a file must keep for the tool to write a valid one. The
// library reads damaged files as far as it can and writes back what it read;
// the tool refuses a file whose structure or transparency is broken, and
// drops an ancillary chunk that any reader ignores anyway (a second gAMA, a
// chunk out of its place or of the wrong size), naming it in a note.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "png/Chunk.h"

namespace draxl {

class TPNGObject;

// A file the tool will not work on: the message names the fault.
class EDamagedImage : public Exception {
public:
    explicit EDamagedImage(const std::string& fault);
};

// Checks the chunks of an image just read. Raises EDamagedImage for an image
// without a valid header, palette or transparency arrangement or with a chunk
// name that is not four letters; drops the ancillary chunks a reader would
// ignore and palette entries no pixel can name, and returns one note for each.
std::vector<std::string> CheckChunkStructure(TPNGObject& image);

// The body size a chunk whose layout follows the colour type must have
// (sBIT, bKGD, hIST), or none for a chunk whose size does not depend on it.
std::optional<int32_t> ColourTypeBodySize(const ChunkKind& kind, uint8_t colorType,
                                          int32_t paletteEntries);

}  // namespace draxl
