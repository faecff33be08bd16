#include "png/chunks/GammaChunk.h"

#include "png/PngObject.h"

namespace draxl {

DRAXL_DEFINE_CHUNK_CLASS(TChunkgAMA, "gAMA")

TChunkgAMA::TChunkgAMA(TPNGObject& owner) : TChunk(owner, Class.kindName) {}
void TChunkgAMA::CopyFrom(const TChunk& source) { TChunk::CopyFrom(source); }
bool TChunkgAMA::ReadBody(TStream& stream, const ChunkKind& kind, int32_t length)
{
    return TChunk::ReadBody(stream, kind, length);
}

}  // namespace draxl
