// The process-wide map from chunk type to chunk class, and the module
// start-up that fills it and registers the image class with TPicture.
#pragma once

#include <memory>

#include "png/Chunk.h"

namespace draxl {

void AddChunkClass(const ChunkClass& chunkClass);
void RegisterBuiltInChunks();
void ReleaseChunkRegistry();
const TPNGPointerList<const ChunkClass>* ChunkRegistry();

// A chunk of the first registered class whose type equals kind (compared as
// text up to the first zero byte), or a plain TChunk; its Kind is kind.
std::unique_ptr<TChunk> NewChunkForKind(TPNGObject& owner, const ChunkKind& kind);

// Starts the PNG module once: fills the registry and registers TPNGObject with
// TPicture for "PNG". Safe to call from any static initialiser; it also runs
// at program start-up by itself (ModuleStartup.cpp, linked into every
// program). Shut-down undoes both at program exit.
void EnsurePngModule();

}  // namespace draxl
