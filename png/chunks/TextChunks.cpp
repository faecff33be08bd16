#include "png/chunks/TextChunks.h"

namespace draxl {

DRAXL_DEFINE_CHUNK_CLASS(TChunktEXt, "tEXt")
DRAXL_DEFINE_CHUNK_CLASS(TChunkzTXt, "zTXt")
DRAXL_DEFINE_CHUNK_CLASS(TChunktIME, "tIME")
DRAXL_DEFINE_CHUNK_CLASS(TChunkpHYs, "pHYs")

void TChunktEXt::CopyFrom(const TChunk& source) { TChunk::CopyFrom(source); }
bool TChunktEXt::ReadBody(TStream& s, const ChunkKind& k, int32_t n) { return TChunk::ReadBody(s, k, n); }
bool TChunktEXt::WriteChunk(TStream& s) { return TChunk::WriteChunk(s); }
bool TChunkzTXt::ReadBody(TStream& s, const ChunkKind& k, int32_t n) { return TChunk::ReadBody(s, k, n); }
bool TChunkzTXt::WriteChunk(TStream& s) { return TChunk::WriteChunk(s); }
void TChunktIME::CopyFrom(const TChunk& source) { TChunk::CopyFrom(source); }
bool TChunktIME::ReadBody(TStream& s, const ChunkKind& k, int32_t n) { return TChunk::ReadBody(s, k, n); }
bool TChunktIME::WriteChunk(TStream& s) { return TChunk::WriteChunk(s); }
void TChunkpHYs::CopyFrom(const TChunk& source) { TChunk::CopyFrom(source); }
bool TChunkpHYs::ReadBody(TStream& s, const ChunkKind& k, int32_t n) { return TChunk::ReadBody(s, k, n); }
bool TChunkpHYs::WriteChunk(TStream& s) { return TChunk::WriteChunk(s); }

}  // namespace draxl
