// Checking an animation just read and decoding its frames.
#include <memory>
#include <vector>

#include "platform/os/Streams.h"
#include "png/ChunkIDAT.h"
#include "png/ChunkIHDR.h"
#include "png/PngObject.h"
#include "png/chunks/AnimationChunks.h"
#include "png/codec/ByteOrder.h"

namespace draxl {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr int32_t kFrameControlBytes = 26;

// The chunks the samples of a frame depend on besides its data.
bool DescribesSamples(const TChunk& chunk)
{
    const std::string_view kind = chunk.KindName();
    return kind == "PLTE" || kind == "tRNS" || kind == "gAMA";
}

struct FramePieces {
    TChunkfcTL* control;
    std::vector<const TChunkfdAT*> data;
};

[[noreturn]] void Refuse(const TPNGObject& image, PngMessage message)
{
    image.ReportFailure<EPNGInvalidAnimation>(message);
}

bool IsCanvas(const TChunkfcTL& control, const TChunkIHDR& header)
{
    return control.XOffset == 0 && control.YOffset == 0 && control.Width == header.Width &&
           control.Height == header.Height;
}

void CheckControl(const TPNGObject& image, const TChunkfcTL& control)
{
    if (control.BodySize() != kFrameControlBytes || control.DisposeOp > FrameDispose::Previous ||
        control.BlendOp > FrameBlend::Over)
        Refuse(image, PngMessage::FrameControlInvalid);
    const TChunkIHDR& header = image.HeaderChunk();
    // Read as unsigned 32-bit numbers: a negative one was beyond any canvas.
    if (control.Width <= 0 || control.Height <= 0 || control.XOffset < 0 || control.YOffset < 0 ||
        int64_t{control.XOffset} + control.Width > header.Width ||
        int64_t{control.YOffset} + control.Height > header.Height)
        Refuse(image, PngMessage::FrameOutsideCanvas);
}

// Walks the chunks in file order: acTL before any frame and any image data,
// one sequence over fcTL and fdAT, fdAT only after the image data and after
// a frame of its own.
class FrameCollector {
public:
    explicit FrameCollector(const TPNGObject& image) : image_(image) {}

    void Visit(TChunk* chunk)
    {
        if (dynamic_cast<TChunkIDAT*>(chunk) != nullptr) return ImageData();
        if (dynamic_cast<TChunkacTL*>(chunk) != nullptr) return AnimationControl();
        if (auto* control = dynamic_cast<TChunkfcTL*>(chunk)) return FrameControl(*control);
        if (auto* data = dynamic_cast<TChunkfdAT*>(chunk)) FrameData(*data);
    }

    std::vector<FramePieces> frames;

private:
    void AnimationControl()
    {
        if (animationMet_ || imageDataMet_) Refuse(image_, PngMessage::AnimationOrder);
        animationMet_ = true;
    }

    // An fcTL before the image data makes the image frame 0.
    void ImageData()
    {
        imageDataMet_ = true;
        if (frames.empty()) return;
        TChunkfcTL& first = *frames.front().control;
        if (!IsCanvas(first, image_.HeaderChunk())) Refuse(image_, PngMessage::FirstFrameNotCanvas);
        first.FrameIsImage = true;
    }

    void FrameControl(TChunkfcTL& control)
    {
        if (!animationMet_ || (!imageDataMet_ && !frames.empty()))
            Refuse(image_, PngMessage::AnimationOrder);
        CheckControl(image_, control);
        CheckSequence(control.SequenceNumber);
        control.FrameIsImage = false;
        frames.push_back({&control, {}});
    }

    void FrameData(const TChunkfdAT& data)
    {
        if (frames.empty()) Refuse(image_, PngMessage::FrameDataBeforeControl);
        if (!imageDataMet_ || frames.back().control->FrameIsImage)
            Refuse(image_, PngMessage::AnimationOrder);
        if (data.BodySize() < 4) Refuse(image_, PngMessage::FrameSequence);
        CheckSequence(data.SequenceNumber());
        frames.back().data.push_back(&data);
    }

    void CheckSequence(uint32_t number)
    {
        if (number != nextSequence_) Refuse(image_, PngMessage::FrameSequence);
        ++nextSequence_;
    }

    const TPNGObject& image_;
    bool animationMet_ = false;
    bool imageDataMet_ = false;
    uint32_t nextSequence_ = 0;
};

// The frame as a PNG stream of its own: the image's format at the frame's
// size, the chunks its samples depend on, and its data as IDAT chunks.
TMemoryStream FrameStream(const TPNGObject& image, const FramePieces& pieces)
{
    const TChunkIHDR& header = image.HeaderChunk();
    TMemoryStream stream;
    stream.Write(kSignature, sizeof kSignature);
    uint8_t fields[13] = {};
    StoreBigEndian32(fields, static_cast<uint32_t>(pieces.control->Width));
    StoreBigEndian32(fields + 4, static_cast<uint32_t>(pieces.control->Height));
    fields[8] = header.BitDepth;
    fields[9] = header.ColorType;
    fields[12] = header.InterlaceMethod;
    WriteChunkParts(stream, "IHDR", fields);
    for (TChunk* chunk : image.ChunkList())
        if (DescribesSamples(*chunk)) chunk->TChunk::WriteChunk(stream);
    for (const TChunkfdAT* data : pieces.data)
        WriteChunkParts(stream, "IDAT", {data->Body() + 4, size_t(data->BodySize()) - 4});
    WriteChunkParts(stream, "IEND", {});
    stream.Seek(0, SeekOrigin::Beginning);
    return stream;
}

// Frames count in the image's plane limit and claim hook with the planes of
// the image and of the frames before them.
void DecodeFrame(TPNGObject& image, const FramePieces& pieces, uint64_t& planesHeld)
{
    auto frame = RaisingOutOfMemory([] { return std::make_unique<TPNGObject>(); });
    frame->ExactSamples = image.ExactSamples;
    frame->OnPlaneClaim = [&image, held = planesHeld](uint64_t planeBytes) {
        const uint64_t total = held + planeBytes;
        if (total > image.MaxPlaneBytes)
            image.ReportFailure<EPNGSizeExceeds>(PngMessage::PlaneLimitExceeded,
                                                 PlaneLimitDetail(total, image.MaxPlaneBytes));
        if (image.OnPlaneClaim) image.OnPlaneClaim(total);
    };
    TMemoryStream stream = RaisingOutOfMemory([&] { return FrameStream(image, pieces); });
    frame->ReadFromStream(stream);
    frame->OnPlaneClaim = nullptr;
    planesHeld += frame->HeaderChunk().PlaneBytesNeeded();
    pieces.control->Frame = std::move(frame);
}

// The frame data now lives in the frames' planes.
void DropFrameData(TPNGList& chunks)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < chunks.ItemCount(); ++i) {
        TChunk* chunk = chunks.Items(i);
        if (dynamic_cast<TChunkfdAT*>(chunk) != nullptr)
            delete chunk;
        else
            chunks.SetItem(kept++, chunk);
    }
    chunks.SetItemCount(kept);
}

}  // namespace

void ReadAnimation(TPNGObject& image)
{
    const auto* animation = image.ChunkList().FindChunk<TChunkacTL>();
    if (animation == nullptr) return;  // frame chunks without acTL belong to no animation
    if (animation->BodySize() != 8) Refuse(image, PngMessage::FrameControlInvalid);
    FrameCollector collector(image);
    for (TChunk* chunk : image.ChunkList()) collector.Visit(chunk);
    const std::vector<FramePieces>& frames = collector.frames;
    if (animation->NumFrames == 0 || frames.size() != animation->NumFrames)
        Refuse(image, PngMessage::FrameCount);
    for (const FramePieces& pieces : frames)
        if (!pieces.control->FrameIsImage && pieces.data.empty())
            image.ReportFailure<EPNGMissingMultipleIDAT>(PngMessage::MissingMultipleIDAT);
    uint64_t planesHeld = image.HeaderChunk().PlaneBytesNeeded();
    for (const FramePieces& pieces : frames)
        if (!pieces.control->FrameIsImage) DecodeFrame(image, pieces, planesHeld);
    DropFrameData(image.ChunkList());
}

}  // namespace draxl
