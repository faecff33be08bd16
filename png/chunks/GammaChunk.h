// The gamma (gAMA) chunk: keeps its value in the body and, when read, builds
// the image's decoding and encoding gamma maps.
#pragma once

#include <cstdint>

#include "png/Chunk.h"

namespace draxl {

class TChunkgAMA : public TChunk {
    DRAXL_CHUNK_CLASS();
    explicit TChunkgAMA(TPNGObject& owner);  // value 1

    void CopyFrom(const TChunk& source) override;
    bool ReadBody(TStream& stream, const ChunkKind& kind, int32_t length) override;

    // Image gamma times 100000. A body of another length than 4 is resized to
    // 4 bytes and reads as 1.
    uint32_t ImageGamma();
    void SetImageGamma(uint32_t value);
};

// Fills the owner's GammaMap and InverseGammaMap for a gAMA value (not 0).
void BuildGammaMaps(TPNGObject& image, uint32_t gamma);

}  // namespace draxl
