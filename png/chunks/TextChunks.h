// Text (tEXt, zTXt), time (tIME) and physical pixel size (pHYs) chunks: read
// into typed fields, copied with the image and written back from the fields.
#pragma once

#include <cstdint>
#include <string>

#include "png/Chunk.h"

namespace draxl {

class TChunktEXt : public TChunk {
    DRAXL_CHUNK_CLASS();
    explicit TChunktEXt(TPNGObject& owner) : TChunk(owner, Class.kindName) {}

    void CopyFrom(const TChunk& source) override;
    bool ReadBody(TStream& stream, const ChunkKind& kind, int32_t length) override;
    bool WriteChunk(TStream& stream) override;

    std::string Keyword;  // bytes, no character-set conversion
    std::string Text;     // may hold zero bytes

protected:
    TChunktEXt(TPNGObject& owner, std::string_view kindName) : TChunk(owner, kindName) {}
};

class TChunkzTXt : public TChunktEXt {
    DRAXL_CHUNK_CLASS();
    explicit TChunkzTXt(TPNGObject& owner) : TChunktEXt(owner, Class.kindName) {}

    void CopyFrom(const TChunk& source) override;
    bool ReadBody(TStream& stream, const ChunkKind& kind, int32_t length) override;
    bool WriteChunk(TStream& stream) override;

private:
    // The text was too large to inflate: the body keeps the compressed text
    // as read, and is written back with it while Text stays empty.
    bool keptCompressed_ = false;

    bool BodyStartsWithKeyword() const;
};

class TChunktIME : public TChunk {
    DRAXL_CHUNK_CLASS();
    explicit TChunktIME(TPNGObject& owner) : TChunk(owner, Class.kindName) {}

    void CopyFrom(const TChunk& source) override;
    bool ReadBody(TStream& stream, const ChunkKind& kind, int32_t length) override;
    bool WriteChunk(TStream& stream) override;

    uint16_t Year = 0;
    uint8_t Month = 0;
    uint8_t Day = 0;
    uint8_t Hour = 0;
    uint8_t Minute = 0;
    uint8_t Second = 0;
};

class TChunkpHYs : public TChunk {
    DRAXL_CHUNK_CLASS();
    explicit TChunkpHYs(TPNGObject& owner) : TChunk(owner, Class.kindName) {}

    void CopyFrom(const TChunk& source) override;
    bool ReadBody(TStream& stream, const ChunkKind& kind, int32_t length) override;
    bool WriteChunk(TStream& stream) override;

    uint32_t PixelsPerUnitX = 0;
    uint32_t PixelsPerUnitY = 0;
    uint8_t UnitSpecifier = 0;
};

}  // namespace draxl
