// Reading, writing and inspecting images in tests.
#pragma once

#include <string>
#include <vector>

#include "png/png.h"
#include "support/PngBuilder.h"

namespace draxl::test {

struct ParsedChunk {
    std::string type;
    Bytes data;
    bool crcOk = false;
};

void ReadBytes(TPNGObject& image, const Bytes& bytes);
Bytes WriteBytes(TPNGObject& image);
// The chunks of a PNG byte stream after its signature.
std::vector<ParsedChunk> ParseChunks(const Bytes& png);
std::vector<std::string> ChunkTypes(const TPNGObject& image);

}  // namespace draxl::test
