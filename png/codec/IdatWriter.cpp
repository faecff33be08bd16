#include "png/codec/ChunkIDAT.h"

namespace draxl {

bool TChunkIDAT::WriteChunk(TStream& stream) { return TChunk::WriteChunk(stream); }

}  // namespace draxl
