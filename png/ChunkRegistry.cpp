/*
 * Keeps one process-wide list of chunk classes and makes chunks from it: NewChunkForKind takes the
 * first listed class whose kindName matches a chunk type, or TChunk::Class when none does.
 * PngModule, built once through EnsurePngModule, fills the list with the built-in classes and
 * registers TPNGObject with TPicture. At exit it undoes both in reverse order.
 */
#include "png/ChunkRegistry.h"

#include <cstring>

#include "platform/graphics/Graphics.h"
#include "png/ChunkIDAT.h"
#include "png/ChunkIHDR.h"
#include "png/PngObject.h"
#include "png/chunks/AnimationChunks.h"
#include "png/chunks/GammaChunk.h"
#include "png/chunks/PaletteChunks.h"
#include "png/chunks/TextChunks.h"

namespace draxl {

namespace {

// constinit makes this null before any dynamic initialiser runs, so AddChunkClass works even from
// another file's static initialiser. The list is created on the first append.
constinit TPNGPointerList<const ChunkClass>* registry = nullptr;

// A kind holds its bytes with no terminator. strnlen stops at the first zero byte or at
// kind.size(): "IHDR" gives 4 characters, and a kind whose third byte is zero gives 2.
std::string_view KindText(const ChunkKind& kind)
{
    auto text = reinterpret_cast<const char*>(kind.data());
    return {text, strnlen(text, kind.size())};
}

// Start-up and shut-down of the module, as one object whose life spans the
// program: built on first use, destroyed at exit in reverse order of
// construction, so TPicture's registry (built inside it) outlives it.
class PngModule {
public:
    PngModule()
    {
        // Starts from an empty list, dropping classes added before the module started, so the
        // built-in classes are listed first.
        ReleaseChunkRegistry();
        RegisterBuiltInChunks();
        TPicture::RegisterFileFormat("PNG", "Portable Network Graphics", "TPNGObject",
                                     [] { return std::make_unique<TPNGObject>(); });
    }
    ~PngModule()
    {
        TPicture::UnregisterGraphicClass("TPNGObject");
        ReleaseChunkRegistry();
    }
};

}  // namespace

void EnsurePngModule()
{
    // A function-local static is built on the first call only and destroyed at exit.
    static PngModule module;
}

void AddChunkClass(const ChunkClass& chunkClass)
{
    // Duplicates are kept; lookup stops at the first match, so the earlier class wins.
    if (registry == nullptr) registry = new TPNGPointerList<const ChunkClass>();
    registry->Append(&chunkClass);
}

void RegisterBuiltInChunks()
{
    for (const ChunkClass* chunkClass :
         {&TChunkIEND::Class, &TChunkIHDR::Class, &TChunkIDAT::Class, &TChunkPLTE::Class,
          &TChunkgAMA::Class, &TChunktRNS::Class, &TChunkpHYs::Class, &TChunktIME::Class,
          &TChunktEXt::Class, &TChunkzTXt::Class, &TChunkacTL::Class, &TChunkfcTL::Class,
          &TChunkfdAT::Class})
        AddChunkClass(*chunkClass);
}

void ReleaseChunkRegistry()
{
    delete registry;
    registry = nullptr;
}

const TPNGPointerList<const ChunkClass>* ChunkRegistry()
{
    return registry;
}

std::unique_ptr<TChunk> NewChunkForKind(TPNGObject& owner, const ChunkKind& kind)
{
    const ChunkClass* chosen = &TChunk::Class;
    if (registry != nullptr) {
        for (const ChunkClass* candidate : *registry) {
            // Without a match the chunk stays a plain TChunk.
            if (candidate->kindName != KindText(kind)) continue;
            chosen = candidate;
            break;
        }
    }
    auto chunk = chosen->create(owner);
    // The chunk takes the type as read even when it was made as a plain TChunk.
    chunk->SetKind(kind);
    return chunk;
}

}  // namespace draxl
