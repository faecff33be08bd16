#include "png/codec/ChunkIDAT.h"

namespace draxl {

DRAXL_DEFINE_CHUNK_CLASS(TChunkIDAT, "IDAT")

bool TChunkIDAT::ReadBody(TStream& stream, const ChunkKind& kind, int32_t length)
{
    return TChunk::ReadBody(stream, kind, length);
}

}  // namespace draxl
