#include "png/PngObject.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "platform/os/Streams.h"
#include "png/ChunkIHDR.h"
#include "png/ChunkRegistry.h"
#include "png/chunks/AnimationChunks.h"
#include "png/chunks/PaletteChunks.h"
#include "png/codec/ByteOrder.h"

namespace draxl {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr ChunkKind kIHDR = MakeKind("IHDR");
constexpr ChunkKind kIDAT = MakeKind("IDAT");
constexpr ChunkKind kIEND = MakeKind("IEND");
constexpr ChunkKind kcHRM = MakeKind("cHRM");

bool IsCritical(const ChunkKind& kind)
{
    return kind[0] != 0 && (kind[0] & 32) == 0;
}

// Moves forward over count bytes. A stream that cannot seek (a pipe, which
// knows no position) has them read and dropped instead.
void SkipForward(TStream& stream, int64_t count)
{
    if (stream.Position() >= 0) {
        stream.Seek(count, SeekOrigin::Current);
        return;
    }
    uint8_t scrap[4096];
    while (count > 0) {
        const int64_t got = stream.Read(scrap, std::min<int64_t>(count, sizeof scrap));
        if (got <= 0) return;
        count -= got;
    }
}

// Ends a fill of the image, however it ends: spare planes the new header did
// not take are released, and plane rows the reading did not reach are cleared
// as fresh memory would be.
class FillScope {
public:
    FillScope(const TPNGList& chunks, std::unique_ptr<PlaneSet>& spare)
        : chunks_(chunks), spare_(spare)
    {
    }
    ~FillScope()
    {
        spare_.reset();
        if (auto* header = dynamic_cast<TChunkIHDR*>(chunks_.Items(0)))
            header->ReleaseUnclearedRows();
    }

private:
    const TPNGList& chunks_;
    std::unique_ptr<PlaneSet>& spare_;
};

}  // namespace

int32_t RawRowBytes(int32_t width, uint8_t colorType, uint8_t bitDepth)
{
    switch (colorType) {
        case 0:
        case 3:
            return (width * bitDepth + 7) / 8;
        case 2:
            return (width * bitDepth * 3) / 8;
        case 4:
            return (width * bitDepth * 2) / 8;
        case 6:
            return (width * bitDepth * 4) / 8;
        default:
            return 0;
    }
}

TPNGObject::TPNGObject()
{
    EnsurePngModule();
    ResetGammaMaps();
}

TPNGObject::~TPNGObject()
{
    ClearChunks();
}

bool TPNGObject::HasHeader() const
{
    return dynamic_cast<TChunkIHDR*>(chunkList_.Items(0)) != nullptr;
}

TChunkIHDR& TPNGObject::HeaderChunk() const
{
    auto* header = dynamic_cast<TChunkIHDR*>(chunkList_.Items(0));
    if (header == nullptr) ReportFailure<EPNGHeaderNotPresent>(PngMessage::HeaderNotPresent);
    return *header;
}

int32_t TPNGObject::Width() const
{
    return HasHeader() ? HeaderChunk().Width : 0;
}

int32_t TPNGObject::Height() const
{
    return HasHeader() ? HeaderChunk().Height : 0;
}

RowSizesResult TPNGObject::RowSizes() const
{
    if (!HasHeader()) return {};
    const TChunkIHDR& header = HeaderChunk();
    const int32_t bitDepth = header.BitDepth;
    switch (header.ColorType) {
        case 0:
            return {RawRowBytes(header.Width, 0, header.BitDepth), bitDepth == 16 ? 2 : 1};
        case 2:
            return {RawRowBytes(header.Width, 2, header.BitDepth), bitDepth * 3 / 8};
        case 3:
            return {RawRowBytes(header.Width, 3, header.BitDepth), 1};
        case 4:
            return {RawRowBytes(header.Width, 4, header.BitDepth), bitDepth * 2 / 8};
        case 6:
            return {RawRowBytes(header.Width, 6, header.BitDepth), bitDepth * 4 / 8};
        default:
            return {};
    }
}

void TPNGObject::ResetGammaMaps()
{
    for (int i = 0; i < 256; ++i) {
        GammaMap[i] = static_cast<uint8_t>(i);
        InverseGammaMap[i] = static_cast<uint8_t>(i);
    }
}

// The planes go with their header: keeping them as spare ones allocates,
// which the destructor must not do when memory is short.
void TPNGObject::ClearChunks()
{
    if (auto* header = dynamic_cast<TChunkIHDR*>(chunkList_.Items(0))) header->FreePlanes();
    ClearChunksKeepingPlanes();
    sparePlanes_.reset();
}

void TPNGObject::ClearChunksKeepingPlanes()
{
    if (auto* header = dynamic_cast<TChunkIHDR*>(chunkList_.Items(0)))
        sparePlanes_ = header->TakePlanes();
    ResetGammaMaps();
    for (TChunk* chunk : chunkList_) delete chunk;
    chunkList_.SetItemCount(0);
    inflatedTextBytes_ = 0;
}

void TPNGObject::ReleaseSparePlanes()
{
    sparePlanes_.reset();
}

std::unique_ptr<PlaneSet> TPNGObject::TakeSparePlanes()
{
    return std::move(sparePlanes_);
}

void TPNGObject::DropTransparency()
{
    TChunkIHDR& header = HeaderChunk();
    switch (header.ColorType) {
        case 3:
            chunkList_.DeleteChunk(chunkList_.FindChunk<TChunktRNS>());
            break;
        case 4:
        case 6:
            header.ColorType = header.ColorType == 4 ? 0 : 2;
            header.DropAlphaPlane();
            break;
        default:
            break;
    }
}

// An image refused for its size keeps nothing of it: a header left behind
// would let a later copy make the planes it claimed.
template <class Fill>
void TPNGObject::FillOrEmpty(Fill fill)
{
    try {
        ClearChunksKeepingPlanes();
        FillScope fillScope(chunkList_, sparePlanes_);
        fill();
    } catch (const EPNGSizeExceeds&) {
        ClearChunks();
        throw;
    }
}

void TPNGObject::ReadFromStream(TStream& stream)
{
    FillOrEmpty([&] {
        uint8_t signature[8] = {};
        if (stream.Read(signature, 8) != 8 || std::memcmp(signature, kSignature, 8) != 0)
            ReportFailure<EPNGInvalidFileHeader>(PngMessage::InvalidFileHeader);
        ReadChunks(stream);
    });
}

// Reads chunk after chunk up to IEND. The first IDAT chunk decodes the whole
// run of IDAT chunks; later IDAT chunks and every cHRM chunk are skipped.
void TPNGObject::ReadChunks(TStream& stream)
{
    bool idatMet = false;
    for (bool ended = false; !ended;) {
        uint8_t head[8];
        if (stream.Read(head, 8) != 8) ReportFailure<EPngUnexpectedEnd>(PngMessage::UnexpectedEnd);
        const auto length = static_cast<int32_t>(LoadBigEndian32(head));
        const ChunkKind kind{head[4], head[5], head[6], head[7]};

        if (chunkList_.ItemCount() == 0 && kind != kIHDR)
            ReportFailure<EPNGIHDRNotFirst>(PngMessage::IHDRNotFirst);
        if ((idatMet && kind == kIDAT) || kind == kcHRM) {
            // A negative length would seek backwards and read the same chunk
            // forever; it ends like a cut-off chunk instead.
            if (length < 0) ReportFailure<EPngInvalidCRC>(PngMessage::InvalidCRC);
            SkipForward(stream, int64_t{length} + 4);
            continue;
        }
        if (kind == kIDAT) idatMet = true;

        if (kind != kIDAT && length > MaxChunkBodyBytes)
            ReportFailure<EPNGSizeExceeds>(
                PngMessage::ChunkTooLarge,
                PlaneLimitDetail(uint64_t(length), uint64_t(MaxChunkBodyBytes)));
        if (size_t(chunkList_.ItemCount()) >= MaxChunkCount)
            ReportFailure<EPNGSizeExceeds>(PngMessage::TooManyChunks,
                                           std::to_string(MaxChunkCount) + ".");
        TChunk* chunk = AdoptChunk(NewChunkForKind(*this, kind));
        if (&chunk->GetClass() == &TChunk::Class && IsCritical(kind)) {
            chunk->ResizeBody(0);
            ReportFailure<EPNGUnknownCriticalChunk>(PngMessage::UnknownCriticalChunk);
        }
        // Chunks hold text, palettes and buffers of many sizes: a shortage in
        // any of them is the platform's out-of-memory error.
        if (!RaisingOutOfMemory([&] { return chunk->ReadBody(stream, kind, length); })) break;
        ended = kind == kIEND;
    }
    if (!idatMet) ReportFailure<EPNGNoImageData>(PngMessage::NoImageData);
    if (ReadFrames) ReadAnimation(*this);
}

void TPNGObject::WriteToStream(TStream& stream)
{
    stream.Write(kSignature, 8);
    for (TChunk* chunk : chunkList_) RaisingOutOfMemory([&] { chunk->WriteChunk(stream); });
}

void TPNGObject::CopyFrom(const TPersistent* source)
{
    if (source == nullptr) {
        ClearChunks();
    } else if (source == this) {
        return;  // copying into itself would clear what it copies from
    } else if (auto* image = dynamic_cast<const TPNGObject*>(source)) {
        CopyImage(*image);
    } else if (!CopyFromBitmap(source)) {
        TGraphic::CopyFrom(source);
    }
}

// Settings first, then a fresh chunk of the same class for every chunk, each
// copying its own content. The planes hold samples the source's gamma map
// made, so the copy takes both maps: with identity maps it would write them
// back unmapped, gamma applied twice.
void TPNGObject::CopyImage(const TPNGObject& source)
{
    InterlaceMode = source.InterlaceMode;
    SetIdatLimit(source.IdatLimit());
    DeflateLevel = source.DeflateLevel;
    FilterSet = source.FilterSet;
    FillOrEmpty([&] {
        GammaMap = source.GammaMap;
        InverseGammaMap = source.InverseGammaMap;
        for (const TChunk* sourceChunk : source.ChunkList()) {
            TChunk* chunk = AdoptChunk(sourceChunk->GetClass().create(*this));
            RaisingOutOfMemory([&] { chunk->CopyFrom(*sourceChunk); });
        }
    });
}

uint8_t* TPNGObject::ImageRow(int32_t y) const
{
    const TChunkIHDR& header = HeaderChunk();
    if (header.ColorPlane == nullptr) return nullptr;
    return header.ColorPlane + (ptrdiff_t{header.Height} - 1 - y) * header.RowStride;
}

uint8_t* TPNGObject::ExtraRow(int32_t y) const
{
    const TChunkIHDR& header = HeaderChunk();
    if (header.ExtraPlane == nullptr) return nullptr;
    return header.ExtraPlane + (ptrdiff_t{header.Height} - 1 - y) * header.RowStride;
}

uint8_t* TPNGObject::AlphaRow(int32_t y) const
{
    const TChunkIHDR& header = HeaderChunk();
    if (header.ColorType != 4 && header.ColorType != 6) return nullptr;
    if (header.AlphaPlane == nullptr) return nullptr;
    return header.AlphaPlane + ptrdiff_t{y} * header.Width;
}

uint8_t* TPNGObject::AlphaLowRow(int32_t y) const
{
    const TChunkIHDR& header = HeaderChunk();
    if (!header.HasAlphaLow() || header.AlphaLowPlane == nullptr) return nullptr;
    return header.AlphaLowPlane + ptrdiff_t{y} * header.Width;
}

}  // namespace draxl
