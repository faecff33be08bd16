#include <algorithm>
#include <climits>
#include <vector>

#include "platform/Streams.h"
#include "png/ByteOrder.h"
#include "png/ChunkIHDR.h"
#include "png/Crc.h"
#include "png/PngObject.h"
#include "png/codec/ChunkIDAT.h"
#include "png/codec/RowGeometry.h"
#include "png/codec/SamplePack.h"
#include "png/codec/ScanlineFilter.h"
#include "png/codec/Zlib.h"

namespace draxl {

namespace {

// Rows are reported to the progress hook in batches of about this many raw
// bytes, as many as the reader stores at a time.
constexpr int64_t kProgressBytes = 256 * 1024;

// Ends the deflate job on every exit, exceptions included.
struct DeflateChannel {
    ZlibChannel channel;
    ~DeflateChannel() { EndDeflate(channel); }
};

// Encodes the planes of one image into a run of IDAT chunks: one zlib stream,
// cut into chunks of exactly IdatLimit bytes but the last.
class IdatEncoder {
public:
    IdatEncoder(TPNGObject& owner, const TChunkIHDR& header, RowSizesResult sizes, TStream& target);

    void EncodeSequential();
    void EncodeAdam7();

private:
    PlaneRows RowsAt(int32_t y) const;
    void WriteScanline(uint8_t filterType);
    void WriteDeflated(const uint8_t* data, size_t count);
    void FinishDeflated();
    void FlushBlock();
    void WriteIdatChunk(const uint8_t* data, size_t count);
    void CheckDeflate(int result) const;
    void RowDone();

    TPNGObject& owner_;
    const TChunkIHDR& header_;
    PackFormat format_;
    ScanlineFilter filter_;
    std::vector<uint8_t> zeroLowBytes_;  // for 16-bit images without an extra plane
    std::vector<uint8_t> opaqueAlpha_;   // for alpha images without an alpha plane
    DeflateChannel deflate_;
    int32_t rowsDone_ = 0;  // of all passes, for the owner's progress hook
    int32_t rowsTotal_ = 0;
    int32_t progressStep_ = 1;
};

IdatEncoder::IdatEncoder(TPNGObject& owner, const TChunkIHDR& header, RowSizesResult sizes,
                         TStream& target)
    : owner_(owner),
      header_(header),
      format_{header.Width, sizes.RowBytes, header.BitDepth, owner.InverseGammaMap.data()},
      filter_(owner.FilterSet, sizes.RowBytes, sizes.PixelBytes)
{
    if (header.BitDepth == 16 && header.ExtraPlane == nullptr)
        zeroLowBytes_.assign(static_cast<size_t>(header.RowStride), 0);
    if ((header.ColorType == 4 || header.ColorType == 6) && header.AlphaPlane == nullptr)
        opaqueAlpha_.assign(static_cast<size_t>(header.Width), 0xFF);
    BeginDeflate(target, owner.DeflateLevel, static_cast<size_t>(owner.IdatLimit()),
                 deflate_.channel);
    rowsTotal_ = ScanlineCount(header.Width, header.Height, owner.InterlaceMode == 1);
    progressStep_ = static_cast<int32_t>(
        std::clamp<int64_t>(kProgressBytes / (int64_t{sizes.RowBytes} + 1), 1, INT32_MAX));
}

PlaneRows IdatEncoder::RowsAt(int32_t y) const
{
    PlaneRows rows{owner_.ImageRow(y), owner_.AlphaRow(y), owner_.ExtraRow(y)};
    if (!opaqueAlpha_.empty()) rows.alpha = opaqueAlpha_.data();
    if (!zeroLowBytes_.empty()) rows.extra = zeroLowBytes_.data();
    return rows;
}

void IdatEncoder::EncodeSequential()
{
    const RowPacker packer = SelectRowPacker(header_.ColorType, header_.BitDepth);
    filter_.StartScanlines(format_.lineBytes);
    for (int32_t y = 0; y < header_.Height; ++y) {
        packer(format_, RowsAt(y), filter_.RawRow());
        WriteScanline(filter_.ChooseFilter());
        RowDone();
    }
    FinishDeflated();
}

// All passes share one zlib stream; a pass without columns adds nothing, not
// even filter-type bytes.
void IdatEncoder::EncodeAdam7()
{
    const PassPacker packer = SelectPassPacker(header_.ColorType, header_.BitDepth);
    for (const Adam7Pass& pass : kAdam7Passes) {
        format_.lineBytes =
            RawRowBytes(PassWidth(pass, header_.Width), header_.ColorType, header_.BitDepth);
        filter_.StartScanlines(format_.lineBytes);
        if (format_.lineBytes == 0) continue;
        for (int32_t y = pass.startRow; y < header_.Height; y += pass.rowStep) {
            packer(format_, pass, RowsAt(y), filter_.RawRow());
            WriteScanline(filter_.ChooseFilter());
            RowDone();
        }
    }
    FinishDeflated();
}

void IdatEncoder::WriteScanline(uint8_t filterType)
{
    WriteDeflated(filter_.Filtered(filterType), static_cast<size_t>(filter_.LineBytes()) + 1);
}

void IdatEncoder::WriteDeflated(const uint8_t* data, size_t count)
{
    z_stream& state = deflate_.channel.state;
    state.next_in = const_cast<Bytef*>(data);
    state.avail_in = static_cast<uInt>(count);
    while (state.avail_in > 0) {
        CheckDeflate(deflate(&state, Z_NO_FLUSH));
        if (state.avail_out == 0) FlushBlock();
    }
}

void IdatEncoder::FinishDeflated()
{
    z_stream& state = deflate_.channel.state;
    state.next_in = nullptr;
    state.avail_in = 0;
    for (;;) {
        const int result = deflate(&state, Z_FINISH);
        CheckDeflate(result);
        if (result == Z_STREAM_END) break;
        FlushBlock();
    }
    FlushBlock();
}

// Writes what the block holds as one IDAT chunk and makes it empty again.
void IdatEncoder::FlushBlock()
{
    ZlibChannel& channel = deflate_.channel;
    const size_t filled = channel.block.size() - channel.state.avail_out;
    if (filled > 0) WriteIdatChunk(channel.block.data(), filled);
    channel.state.next_out = channel.block.data();
    channel.state.avail_out = static_cast<uInt>(channel.block.size());
}

void IdatEncoder::WriteIdatChunk(const uint8_t* data, size_t count)
{
    static constexpr uint8_t kIdat[4] = {'I', 'D', 'A', 'T'};
    TStream& stream = *deflate_.channel.stream;
    uint8_t number[4];
    StoreBigEndian32(number, static_cast<uint32_t>(count));
    stream.Write(number, 4);
    stream.Write(kIdat, 4);
    stream.Write(data, static_cast<int64_t>(count));
    const uint32_t crc = UpdateChunkCrc(0xFFFFFFFFu, kIdat, 4);
    StoreBigEndian32(number, ~UpdateChunkCrc(crc, data, count));
    stream.Write(number, 4);
}

void IdatEncoder::CheckDeflate(int result) const
{
    if (result < 0)
        owner_.ReportFailure<EPNGZLIBError>(PngMessage::ZlibError, ZlibErrorText(result));
}

// Reports every batch of rows of about the size the reader inflates at once,
// and the last row.
void IdatEncoder::RowDone()
{
    ++rowsDone_;
    if (!owner_.OnProgress || (rowsDone_ % progressStep_ != 0 && rowsDone_ != rowsTotal_)) return;
    owner_.OnProgress(rowsDone_, rowsTotal_);
}

}  // namespace

// Encodes the current planes; the chunk's own body is never written. Interlace
// modes other than 0 and 1 write no image data.
bool TChunkIDAT::WriteChunk(TStream& stream)
{
    TPNGObject& owner = Owner();
    if (owner.InterlaceMode > 1) return true;
    const TChunkIHDR* header = OwnerHeader();
    if (header == nullptr) owner.ReportFailure<EPNGHeaderNotPresent>(PngMessage::HeaderNotPresent);
    // Bit depth 2 has no packer of its own: the header widens it to 4 when
    // it is written first.
    if (!header->ColorPlaneMatchesFields() ||
        SelectRowPacker(header->ColorType, header->BitDepth) == nullptr)
        owner.ReportFailure<EPngError>(PngMessage::HeaderNotPresent);
    RaisingOutOfMemory([&] {
        IdatEncoder encoder(owner, *header, owner.RowSizes(), stream);
        if (owner.InterlaceMode == 0)
            encoder.EncodeSequential();
        else
            encoder.EncodeAdam7();
    });
    return true;
}

}  // namespace draxl
