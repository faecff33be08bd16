// The palette (PLTE) and transparency (tRNS) chunks. Palette colours live in
// the header's colour table and logical palette; PLTE only remembers how many
// entries it stands for and rebuilds its bytes from the palette when written.
#pragma once

#include <array>
#include <cstdint>

#include "platform/gdi/Gdi.h"
#include "png/Chunk.h"

namespace draxl {

class TChunkPLTE : public TChunk {
    DRAXL_CHUNK_CLASS();
    explicit TChunkPLTE(TPNGObject& owner) : TChunk(owner, Class.kindName) {}

    void CopyFrom(const TChunk& source) override;
    bool ReadBody(TStream& stream, const ChunkKind& kind, int32_t length) override;
    bool WriteChunk(TStream& stream) override;

    // Colour-table entry of index (bytes blue, green, red, 0 from low to high);
    // EPngError "There is no such palette entry." beyond EntryCount.
    uint32_t PaletteEntry(uint8_t index) const;

    int32_t EntryCount = 0;
};

class TChunktRNS : public TChunk {
    DRAXL_CHUNK_CLASS();
    explicit TChunktRNS(TPNGObject& owner) : TChunk(owner, Class.kindName) {}

    void CopyFrom(const TChunk& source) override;
    bool ReadBody(TStream& stream, const ChunkKind& kind, int32_t length) override;
    bool WriteChunk(TStream& stream) override;

    // The transparent colour as displayed (0x00BBGGRR), 0 when there is none.
    COLORREF KeyColor() const;
    // Rewrites the chunk so that colour is the transparent one.
    void SetKeyColor(COLORREF colour);

    bool BinaryAlpha = false;
    // Indexed images: alpha of each palette index. Grey: bytes 0-1 hold the
    // transparent sample; RGB: bytes 0-5 the red, green, blue samples (16-bit
    // big-endian each).
    std::array<uint8_t, 256> AlphaTable{};
};

}  // namespace draxl
