/*
 * Implements the generic chunk. ReadBody reads a chunk's data and CRC once the caller has read its
 * length and type, WriteChunk writes length, type, data and CRC through WriteChunkParts, and
 * CopyFrom copies type and data. Subclasses get their descriptor from DRAXL_DEFINE_CHUNK_CLASS;
 * the plain descriptor here creates TChunk objects for the types no subclass handles.
 */
#include "png/Chunk.h"

#include <algorithm>
#include <cstring>

#include "platform/Exception.h"
#include "platform/os/Streams.h"
#include "png/ChunkIHDR.h"
#include "png/Crc.h"
#include "png/PngObject.h"
#include "png/codec/ByteOrder.h"

namespace draxl {

constinit const ChunkClass TChunk::Class{"", &CreateChunkOf<TChunk>};
const ChunkClass& TChunk::GetClass() const
{
    return Class;
}

DRAXL_DEFINE_CHUNK_CLASS(TChunkIEND, "IEND")

TChunk::TChunk(TPNGObject& owner, std::string_view kindName) : body_(1, 0), owner_(owner)
{
    // Names of any other length leave kind_ as four zero bytes until SetKind or CopyFrom sets it.
    if (kindName.size() == 4) kind_ = MakeKind(kindName);
}

void TChunk::ResizeBody(int32_t size)
{
    // Negative sizes count as 0, and the extra byte keeps the vector non-empty, so a size of 13
    // holds 14 bytes.
    const size_t bytes = static_cast<size_t>(std::max(size, 0)) + 1;
    RaisingOutOfMemory(bytes, [&] { body_.resize(bytes, 0); });
}

void TChunk::CopyFrom(const TChunk& source)
{
    kind_ = source.kind_;
    ResizeBody(source.BodySize());
    std::memcpy(Body(), source.Body(), static_cast<size_t>(source.BodySize()));
}

// The body grows block by block as its bytes arrive, so a length the stream
// cannot supply costs only what the stream holds, also from a stream that
// cannot tell its size (a pipe). Returns whether all of them came.
bool TChunk::ReadBodyBytes(TStream& stream, int32_t length)
{
    constexpr int32_t kFirstBlock = 64 * 1024;
    int32_t done = 0;
    while (done < length) {
        // The first block is 64 KiB, and each later one is as large as what has come so far: a
        // length of 200000 reads 65536, then 65536, then 68928 bytes.
        const int32_t block = std::min(length - done, std::max(kFirstBlock, done));
        ResizeBody(done + block);
        const auto got = static_cast<int32_t>(stream.Read(Body() + done, block));
        done += got;
        // A short read leaves the body holding only the bytes that came.
        if (got < block) {
            ResizeBody(done);
            return false;
        }
    }
    return true;
}

bool TChunk::ReadBody(TStream& stream, const ChunkKind& kind, int32_t length)
{
    // A length the stream cannot supply ends like a cut-off body.
    if (length < 0) Owner().ReportFailure<EPngInvalidCRC>(PngMessage::InvalidCRC);
    ResizeBody(0);
    if (!ReadBodyBytes(stream, length))
        Owner().ReportFailure<EPngInvalidCRC>(PngMessage::InvalidCRC);
    uint8_t stored[4] = {};
    bool complete = stream.Read(stored, 4) == 4;
    // As PNG defines it, the CRC covers type and data, starts from all ones and is complemented at
    // the end.
    uint32_t crc = UpdateChunkCrc(0xFFFFFFFFu, kind.data(), kind.size());
    crc = ~UpdateChunkCrc(crc, Body(), static_cast<size_t>(length));
    if (!complete || crc != LoadBigEndian32(stored))
        Owner().ReportFailure<EPngInvalidCRC>(PngMessage::InvalidCRC);
    return true;
}

bool TChunk::WriteChunk(TStream& stream)
{
    const std::string_view kind(reinterpret_cast<const char*>(kind_.data()), kind_.size());
    WriteChunkParts(stream, kind, {Body(), static_cast<size_t>(BodySize())});
    return true;
}

void WriteChunkParts(TStream& stream, std::string_view kind, std::span<const uint8_t> head,
                     std::span<const uint8_t> tail)
{
    uint8_t number[4];
    // The length field counts head and tail together; kind must have at least four characters,
    // since four are always written.
    StoreBigEndian32(number, static_cast<uint32_t>(head.size() + tail.size()));
    stream.Write(number, 4);
    stream.Write(kind.data(), 4);
    if (!head.empty()) stream.Write(head.data(), static_cast<int64_t>(head.size()));
    if (!tail.empty()) stream.Write(tail.data(), static_cast<int64_t>(tail.size()));
    uint32_t crc = UpdateChunkCrc(0xFFFFFFFFu, kind.data(), 4);
    crc = UpdateChunkCrc(crc, head.data(), head.size());
    StoreBigEndian32(number, ~UpdateChunkCrc(crc, tail.data(), tail.size()));
    stream.Write(number, 4);
}

TChunkIHDR* TChunk::OwnerHeader() const
{
    TChunk* first = Owner().ChunkList().Items(0);
    if (first == nullptr) return nullptr;
    auto* header = dynamic_cast<TChunkIHDR*>(first);
    // A first chunk of another class throws, where an empty list gives null.
    if (header == nullptr) throw EInvalidCast();
    return header;
}

void TPNGList::DeleteChunk(TChunk* chunk)
{
    // Extract gives null for a chunk not in the list, so such a chunk is not freed.
    delete Extract(chunk);
}

}  // namespace draxl
