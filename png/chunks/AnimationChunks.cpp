#include "png/chunks/AnimationChunks.h"

#include <algorithm>
#include <cstddef>

#include "platform/os/Streams.h"
#include "png/ChunkIHDR.h"
#include "png/PngObject.h"
#include "png/codec/ByteOrder.h"

namespace draxl {

DRAXL_DEFINE_CHUNK_CLASS(TChunkacTL, "acTL")
DRAXL_DEFINE_CHUNK_CLASS(TChunkfcTL, "fcTL")
DRAXL_DEFINE_CHUNK_CLASS(TChunkfdAT, "fdAT")

namespace {

constexpr int32_t kAnimationControlBytes = 8;
constexpr int32_t kFrameControlBytes = 26;
constexpr size_t kSignatureBytes = 8;
// Bit depth and colour type of a stream that starts with its IHDR chunk.
constexpr size_t kFormatAt = kSignatureBytes + 8 + 8;

void PlainFrameWrite(TPNGObject& frame, TStream& target)
{
    frame.WriteToStream(target);
}

}  // namespace

// --- acTL ----------------------------------------------------------------------

void TChunkacTL::CopyFrom(const TChunk& source)
{
    TChunk::CopyFrom(source);
    if (const auto* control = dynamic_cast<const TChunkacTL*>(&source)) {
        NumFrames = control->NumFrames;
        NumPlays = control->NumPlays;
    }
}

// The fields are checked with the rest of the animation, so that a file
// read without its frames keeps any acTL as it was.
bool TChunkacTL::ReadBody(TStream& stream, const ChunkKind& kind, int32_t length)
{
    const bool result = TChunk::ReadBody(stream, kind, length);
    if (BodySize() == kAnimationControlBytes) {
        NumFrames = LoadBigEndian32(Body());
        NumPlays = LoadBigEndian32(Body() + 4);
    }
    return result;
}

// Without frames read the body is written as it was.
bool TChunkacTL::WriteChunk(TStream& stream)
{
    nextSequenceNumber_ = 0;
    if (!AnimationFrames(Owner()).empty()) {
        ResizeBody(kAnimationControlBytes);
        StoreBigEndian32(Body(), NumFrames);
        StoreBigEndian32(Body() + 4, NumPlays);
    }
    return TChunk::WriteChunk(stream);
}

// --- fcTL ----------------------------------------------------------------------

TChunkfcTL::TChunkfcTL(TPNGObject& owner) : TChunk(owner, Class.kindName) {}

TChunkfcTL::~TChunkfcTL() = default;

void TChunkfcTL::CopyFrom(const TChunk& source)
{
    TChunk::CopyFrom(source);
    const auto* control = dynamic_cast<const TChunkfcTL*>(&source);
    if (control == nullptr || control == this) return;
    SequenceNumber = control->SequenceNumber;
    Width = control->Width;
    Height = control->Height;
    XOffset = control->XOffset;
    YOffset = control->YOffset;
    DelayNum = control->DelayNum;
    DelayDen = control->DelayDen;
    DisposeOp = control->DisposeOp;
    BlendOp = control->BlendOp;
    FrameIsImage = control->FrameIsImage;
    Frame.reset();
    if (control->Frame == nullptr) return;
    Frame = RaisingOutOfMemory([] { return std::make_unique<TPNGObject>(); });
    Frame->CopyFrom(control->Frame.get());
}

// Values outside the allowed ranges are kept as read: the animation check
// refuses them, a file read without its frames writes them back.
bool TChunkfcTL::ReadBody(TStream& stream, const ChunkKind& kind, int32_t length)
{
    const bool result = TChunk::ReadBody(stream, kind, length);
    if (BodySize() != kFrameControlBytes) return result;
    const uint8_t* body = Body();
    SequenceNumber = LoadBigEndian32(body);
    Width = static_cast<int32_t>(LoadBigEndian32(body + 4));
    Height = static_cast<int32_t>(LoadBigEndian32(body + 8));
    XOffset = static_cast<int32_t>(LoadBigEndian32(body + 12));
    YOffset = static_cast<int32_t>(LoadBigEndian32(body + 16));
    DelayNum = LoadBigEndian16(body + 20);
    DelayDen = LoadBigEndian16(body + 22);
    DisposeOp = static_cast<FrameDispose>(body[24]);
    BlendOp = static_cast<FrameBlend>(body[25]);
    return result;
}

bool TChunkfcTL::IsDecoded() const
{
    return Frame != nullptr || FrameIsImage;
}

bool TChunkfcTL::WriteChunk(TStream& stream)
{
    WriteWith(stream, PlainFrameWrite);
    return true;
}

uint32_t TChunkacTL::TakeSequenceNumber()
{
    return nextSequenceNumber_++;
}

// The acTL comes before every frame chunk, so this pass of the write has
// already started its count.
uint32_t TChunkfcTL::NextSequenceNumber() const
{
    auto* animation = Owner().ChunkList().FindChunk<TChunkacTL>();
    return animation != nullptr ? animation->TakeSequenceNumber() : 0;
}

void TChunkfcTL::StoreFields()
{
    ResizeBody(kFrameControlBytes);
    uint8_t* body = Body();
    StoreBigEndian32(body, SequenceNumber);
    StoreBigEndian32(body + 4, static_cast<uint32_t>(Width));
    StoreBigEndian32(body + 8, static_cast<uint32_t>(Height));
    StoreBigEndian32(body + 12, static_cast<uint32_t>(XOffset));
    StoreBigEndian32(body + 16, static_cast<uint32_t>(YOffset));
    StoreBigEndian16(body + 20, DelayNum);
    StoreBigEndian16(body + 22, DelayDen);
    body[24] = static_cast<uint8_t>(DisposeOp);
    body[25] = static_cast<uint8_t>(BlendOp);
}

void TChunkfcTL::WriteWith(TStream& stream, const FrameWriter& writer)
{
    if (!IsDecoded()) {
        TChunk::WriteChunk(stream);
        return;
    }
    SequenceNumber = NextSequenceNumber();
    StoreFields();
    TChunk::WriteChunk(stream);
    if (Frame != nullptr) WriteFrameData(stream, writer);
}

// The frame is encoded as a PNG stream of its own with the owner's settings;
// its image data, chunk by chunk, becomes the fdAT chunks.
void TChunkfcTL::WriteFrameData(TStream& stream, const FrameWriter& writer)
{
    TPNGObject& owner = Owner();
    Frame->FilterSet = owner.FilterSet;
    Frame->DeflateLevel = owner.DeflateLevel;
    Frame->InterlaceMode = owner.InterlaceMode;
    Frame->SetIdatLimit(owner.IdatLimit());
    TMemoryStream encoded;
    writer(*Frame, encoded);
    const std::vector<uint8_t>& bytes = encoded.Bytes();
    // A writer that changed the frame's format would make data no reader of
    // the animation can decode.
    const TChunkIHDR& header = owner.HeaderChunk();
    if (bytes.size() < kFormatAt + 2 || bytes[kFormatAt] != header.BitDepth ||
        bytes[kFormatAt + 1] != header.ColorType)
        owner.ReportFailure<EPngInvalidIHDR>(PngMessage::InvalidIHDR);
    for (size_t at = kSignatureBytes; at + 12 <= bytes.size();) {
        const size_t length = LoadBigEndian32(bytes.data() + at);
        if (at + 12 + length > bytes.size()) break;
        if (std::equal(bytes.begin() + at + 4, bytes.begin() + at + 8, "IDAT")) {
            uint8_t sequence[4];
            StoreBigEndian32(sequence, NextSequenceNumber());
            WriteChunkParts(stream, TChunkfdAT::Class.kindName, sequence,
                            {bytes.data() + at + 8, length});
        }
        at += 12 + length;
    }
}

// --- fdAT ----------------------------------------------------------------------

uint32_t TChunkfdAT::SequenceNumber() const
{
    return BodySize() >= 4 ? LoadBigEndian32(Body()) : 0;
}

// --- the animation ---------------------------------------------------------------

std::vector<TChunkfcTL*> AnimationFrames(const TPNGObject& image)
{
    std::vector<TChunkfcTL*> frames;
    for (TChunk* chunk : image.ChunkList())
        if (auto* control = dynamic_cast<TChunkfcTL*>(chunk); control && control->IsDecoded())
            frames.push_back(control);
    return frames;
}

}  // namespace draxl
