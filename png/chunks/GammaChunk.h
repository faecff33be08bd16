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

// Gives an image read with ExactSamples the colours, palette and gamma maps
// that a read through the gamma maps would have given it, as its gAMA chunks
// stand in the chunk list: for display. Colour planes are mapped in one pass,
// grey and indexed images only through their palette. An image whose maps
// are not the identity already holds mapped colours and is left as it is.
void ApplyFileGamma(TPNGObject& image);

}  // namespace draxl
