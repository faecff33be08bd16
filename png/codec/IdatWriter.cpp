#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/os/Streams.h"
#include "png/ChunkIDAT.h"
#include "png/ChunkIHDR.h"
#include "png/Crc.h"
#include "png/PngObject.h"
#include "png/codec/ByteOrder.h"
#include "png/codec/IdatChunks.h"
#include "png/codec/PlaneScanlines.h"
#include "png/codec/ScanlineFilter.h"
#include "png/codec/Zlib.h"

namespace draxl {

namespace {

// Rows are reported to the progress hook in batches of about this many raw
// bytes, as many as the reader stores at a time.
constexpr int64_t kProgressBytes = 256 * 1024;

// Encodes the planes of one image: filters every scanline into one buffer,
// which the engine compresses into one zlib stream in a single call, written
// as a run of IDAT chunks of exactly IdatLimit bytes but the last.
class IdatEncoder {
public:
    IdatEncoder(TPNGObject& owner, const TChunkIHDR& header, RowSizesResult sizes);

    void Filter(bool interlaced) { scanlines_.Pack(interlaced, *this); }
    void WriteCompressed(TStream& target);

    // The packing sink.
    void StartPass(int32_t lineBytes) { filter_.StartScanlines(lineBytes); }
    uint8_t* RawRow() { return filter_.RawRow(); }
    void RowPacked() { AppendScanline(filter_.ChooseFilter()); }

private:
    void AppendScanline(uint8_t filterType);
    void RowDone();

    TPNGObject& owner_;
    PlaneScanlines scanlines_;
    ScanlineFilter filter_;
    // Not cleared: every byte is written by a scanline before it is read.
    std::unique_ptr<uint8_t[]> filtered_;
    size_t filteredBytes_ = 0;
    int32_t rowsDone_ = 0;  // of all passes, for the owner's progress hook
    int32_t rowsTotal_ = 0;
    int32_t progressStep_ = 1;
};

IdatEncoder::IdatEncoder(TPNGObject& owner, const TChunkIHDR& header, RowSizesResult sizes)
    : owner_(owner),
      scanlines_(owner, header),
      filter_(owner.FilterSet, sizes.RowBytes, sizes.PixelBytes)
{
    const bool interlaced = owner.InterlaceMode == 1;
    const int64_t bytes = FilteredDataBytes(
        header.Width, header.Height, interlaced,
        [&header](int32_t width) { return RawRowBytes(width, header.ColorType, header.BitDepth); });
    filtered_ = NewBuffer(static_cast<size_t>(bytes));
    rowsTotal_ = ScanlineCount(header.Width, header.Height, interlaced);
    progressStep_ = static_cast<int32_t>(
        std::clamp<int64_t>(kProgressBytes / (int64_t{sizes.RowBytes} + 1), 1, INT32_MAX));
}

void IdatEncoder::AppendScanline(uint8_t filterType)
{
    const auto count = static_cast<size_t>(filter_.LineBytes()) + 1;
    std::memcpy(filtered_.get() + filteredBytes_, filter_.Filtered(filterType), count);
    filteredBytes_ += count;
    RowDone();
}

// The filtered rows are released before the chunks are written, so memory
// peaks at them and the compressed stream together.
void IdatEncoder::WriteCompressed(TStream& target)
{
    if (owner_.OnCompressing) owner_.OnCompressing(filteredBytes_);
    const DeflatedBuffer stream =
        DeflateWhole(filtered_.get(), filteredBytes_, owner_.DeflateLevel);
    if (stream.size == 0)
        owner_.ReportFailure<EPNGZLIBError>(PngMessage::ZlibError, ZlibErrorText(Z_BUF_ERROR));
    filtered_.reset();
    WriteIdatChunks(target, stream.bytes.get(), stream.size,
                    static_cast<size_t>(owner_.IdatLimit()));
    if (owner_.OnProgress && rowsTotal_ > 0) owner_.OnProgress(rowsTotal_, rowsTotal_);
}

// Reports every batch of rows of about the size the reader stores at once.
// The last row counts once the image data is written: compressing it is
// most of the work.
void IdatEncoder::RowDone()
{
    ++rowsDone_;
    if (!owner_.OnProgress || rowsDone_ % progressStep_ != 0 || rowsDone_ == rowsTotal_) return;
    owner_.OnProgress(rowsDone_, rowsTotal_);
}

}  // namespace

void WriteIdatChunks(TStream& target, const uint8_t* data, size_t count, size_t limit)
{
    static constexpr uint8_t kIdat[4] = {'I', 'D', 'A', 'T'};
    for (size_t at = 0; at < count; at += limit) {
        const size_t length = std::min(limit, count - at);
        uint8_t number[4];
        StoreBigEndian32(number, static_cast<uint32_t>(length));
        target.Write(number, 4);
        target.Write(kIdat, 4);
        target.Write(data + at, static_cast<int64_t>(length));
        const uint32_t crc = UpdateChunkCrc(0xFFFFFFFFu, kIdat, 4);
        StoreBigEndian32(number, ~UpdateChunkCrc(crc, data + at, length));
        target.Write(number, 4);
    }
}

// Encodes the current planes; the chunk's own body is never written. Interlace
// modes other than 0 and 1 write no image data.
bool TChunkIDAT::WriteChunk(TStream& stream)
{
    TPNGObject& owner = Owner();
    if (owner.InterlaceMode > 1) return true;
    const TChunkIHDR* header = OwnerHeader();
    if (header == nullptr) owner.ReportFailure<EPNGHeaderNotPresent>(PngMessage::HeaderNotPresent);
    CheckEncodable(owner, *header);
    RaisingOutOfMemory([&] {
        IdatEncoder encoder(owner, *header, owner.RowSizes());
        encoder.Filter(owner.InterlaceMode == 1);
        encoder.WriteCompressed(stream);
    });
    return true;
}

}  // namespace draxl
