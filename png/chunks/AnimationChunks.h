// The animation chunks. acTL makes a file an animation; each fcTL describes
// one frame (its region of the canvas, delay and how it is composed) and owns
// that frame's pixels once the file is read; fdAT chunks carry the frame data
// in the file and exist in the list only while the file is being read.
//
// When the first fcTL comes before the image data, the image itself is frame 0
// and that fcTL owns no frame of its own. Every other frame is a TPNGObject of
// the image's colour type, bit depth, palette and transparency, sized to the
// frame's region, so that whatever works on an image works on a frame.
//
// Without frames (an image read with ReadFrames off, or a file without acTL)
// the three chunks are written back byte for byte.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "png/Chunk.h"

namespace draxl {

class TStream;

class TChunkacTL : public TChunk {
    DRAXL_CHUNK_CLASS();
    explicit TChunkacTL(TPNGObject& owner) : TChunk(owner, Class.kindName) {}

    void CopyFrom(const TChunk& source) override;
    bool ReadBody(TStream& stream, const ChunkKind& kind, int32_t length) override;
    bool WriteChunk(TStream& stream) override;

    uint32_t NumFrames = 0;
    uint32_t NumPlays = 0;  // 0: forever

    // The frame chunks' numbers while the image is written: writing this
    // chunk starts the count again.
    uint32_t TakeSequenceNumber();

private:
    uint32_t nextSequenceNumber_ = 0;
};

enum class FrameDispose : uint8_t { None = 0, Background = 1, Previous = 2 };
enum class FrameBlend : uint8_t { Source = 0, Over = 1 };

class TChunkfcTL : public TChunk {
    DRAXL_CHUNK_CLASS();
    explicit TChunkfcTL(TPNGObject& owner);
    ~TChunkfcTL() override;

    void CopyFrom(const TChunk& source) override;
    bool ReadBody(TStream& stream, const ChunkKind& kind, int32_t length) override;
    // With a frame, writes the fields with the next sequence number, then the
    // frame encoded with the owner's filters, deflate level and interlacing
    // as fdAT chunks.
    bool WriteChunk(TStream& stream) override;

    // Encodes a frame as a complete PNG stream into target: a plain write
    // for WriteChunk, an optimised one when optimising.
    using FrameWriter = std::function<void(TPNGObject& frame, TStream& target)>;
    void WriteWith(TStream& stream, const FrameWriter& writer);

    uint32_t SequenceNumber = 0;  // as read; writing renumbers
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t XOffset = 0;
    int32_t YOffset = 0;
    uint16_t DelayNum = 0;
    uint16_t DelayDen = 0;  // 0 stands for 100 (hundredths of a second)
    FrameDispose DisposeOp = FrameDispose::None;
    FrameBlend BlendOp = FrameBlend::Source;

    // The frame's pixels; null for frame 0 when it is the image itself, and
    // for frames not read.
    std::unique_ptr<TPNGObject> Frame;
    // Frame 0 is the image itself (this fcTL came before the image data).
    bool FrameIsImage = false;

    // A frame read from the file (its own or the image): written renumbered.
    bool IsDecoded() const;

private:
    uint32_t NextSequenceNumber() const;
    void StoreFields();
    void WriteFrameData(TStream& stream, const FrameWriter& writer);
};

class TChunkfdAT : public TChunk {
    DRAXL_CHUNK_CLASS();
    explicit TChunkfdAT(TPNGObject& owner) : TChunk(owner, Class.kindName) {}
    uint32_t SequenceNumber() const;  // 0 when the body is too short to hold one
};

// The frame chunks of image in file order; empty for a still image.
std::vector<TChunkfcTL*> AnimationFrames(const TPNGObject& image);

// Checks the animation of a file just read and decodes every frame's data
// into its fcTL's frame, then drops the fdAT chunks. Raises
// EPNGInvalidAnimation for a broken animation and EPNGSizeExceeds when the
// frames' planes and the image's together pass image.MaxPlaneBytes.
void ReadAnimation(TPNGObject& image);

}  // namespace draxl
