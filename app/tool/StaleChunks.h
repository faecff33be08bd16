// The rule of PNG editors for chunks they do not know: one whose safe-to-copy
// bit is clear (the fourth letter of its type upper-case, as in prVT) depends
// on the image data, so once the pixels or the header change it describes an
// image that is gone. The tool drops such chunks from a changed image before
// writing it; every other chunk stays, byte for byte and in its place. The
// library keeps unknown chunks whatever happens: the rule is the tool's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "png/Chunk.h"

namespace draxl {

class TPNGObject;

// A type no standard of the format defines (the animation's included) whose
// safe-to-copy bit is clear.
bool IsStaleOnChange(const ChunkKind& kind);

// Taken of an image before the tool works on it, to drop from the result the
// chunks that describe it if the result differs.
class StaleChunkGuard {
public:
    // Nothing to drop.
    StaleChunkGuard() = default;
    // Costs a pass over the image's samples, and only when it holds a chunk
    // the rule applies to.
    explicit StaleChunkGuard(const TPNGObject& before);

    // Drops from image, which is about to be written (without interlacing
    // where noInterlace), the chunks IsStaleOnChange names if it differs
    // from the image taken in its header, palette, transparency or any
    // sample. Returns their types in file order.
    std::vector<std::string> DropFrom(TPNGObject& image, bool noInterlace = false) const;

private:
    std::optional<uint64_t> before_;  // none: no chunk to drop
};

// "dropped chunk prVT, which describes the image before the change".
std::string StaleChunkNote(const std::string& type);

}  // namespace draxl
