// The image data chunk. It keeps no bytes of its own: reading the first IDAT
// chunk decodes the whole run of IDAT chunks into the header's planes, and
// writing encodes the planes as a run of IDAT chunks.
#pragma once

#include <cstdint>

#include "png/Chunk.h"

namespace draxl {

struct ZlibChannel;

class TChunkIDAT : public TChunk {
    DRAXL_CHUNK_CLASS();
    explicit TChunkIDAT(TPNGObject& owner) : TChunk(owner, Class.kindName) {}

    bool ReadBody(TStream& stream, const ChunkKind& kind, int32_t length) override;
    bool WriteChunk(TStream& stream) override;

    // --- decoding (reader side) ---
    // Gives a grey or grey+alpha image a fresh grey palette through the
    // owner's gamma map; grey samples take gamma through it.
    void ApplyGreyPalette();

    // --- encoding (writer side) ---
};

}  // namespace draxl
