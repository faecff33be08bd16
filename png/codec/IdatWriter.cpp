#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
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

// Encodes the planes of one image: filters every scanline into one buffer,
// which the engine compresses into one zlib stream in a single call, written
// as a run of IDAT chunks of exactly IdatLimit bytes but the last.
class IdatEncoder {
public:
    IdatEncoder(TPNGObject& owner, const TChunkIHDR& header, RowSizesResult sizes);

    void FilterSequential();
    void FilterAdam7();
    void WriteCompressed(TStream& target);

private:
    PlaneRows RowsAt(int32_t y);
    void AppendScanline(uint8_t filterType);
    void WriteIdatChunk(TStream& target, const uint8_t* data, size_t count);
    void RowDone();

    TPNGObject& owner_;
    const TChunkIHDR& header_;
    PackFormat format_;
    ScanlineFilter filter_;
    std::vector<uint8_t> zeroLowBytes_;  // for 16-bit images without an extra plane
    std::vector<uint8_t> opaqueAlpha_;   // for alpha images without an alpha plane
    // For 16-bit alpha without its low bytes: the high byte repeated, so that
    // opaque stays opaque. Filled row by row.
    std::vector<uint8_t> repeatedAlpha_;
    // Not cleared: every byte is written by a scanline before it is read.
    std::unique_ptr<uint8_t[]> filtered_;
    size_t filteredBytes_ = 0;
    int32_t rowsDone_ = 0;  // of all passes, for the owner's progress hook
    int32_t rowsTotal_ = 0;
    int32_t progressStep_ = 1;
};

IdatEncoder::IdatEncoder(TPNGObject& owner, const TChunkIHDR& header, RowSizesResult sizes)
    : owner_(owner),
      header_(header),
      format_{header.Width, sizes.RowBytes, header.BitDepth, owner.InverseGammaMap.data()},
      filter_(owner.FilterSet, sizes.RowBytes, sizes.PixelBytes)
{
    if (header.BitDepth == 16 && header.ExtraPlane == nullptr)
        zeroLowBytes_.assign(static_cast<size_t>(header.RowStride), 0);
    if ((header.ColorType == 4 || header.ColorType == 6) && header.AlphaPlane == nullptr)
        opaqueAlpha_.assign(static_cast<size_t>(header.Width), 0xFF);
    if (header.HasAlphaLow() && header.AlphaLowPlane == nullptr && opaqueAlpha_.empty())
        repeatedAlpha_.resize(static_cast<size_t>(header.Width));
    const bool interlaced = owner.InterlaceMode == 1;
    const int64_t bytes = FilteredDataBytes(
        header.Width, header.Height, interlaced,
        [&header](int32_t width) { return RawRowBytes(width, header.ColorType, header.BitDepth); });
    filtered_ = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(bytes));
    rowsTotal_ = ScanlineCount(header.Width, header.Height, interlaced);
    progressStep_ = static_cast<int32_t>(
        std::clamp<int64_t>(kProgressBytes / (int64_t{sizes.RowBytes} + 1), 1, INT32_MAX));
}

PlaneRows IdatEncoder::RowsAt(int32_t y)
{
    PlaneRows rows{owner_.ImageRow(y), owner_.AlphaRow(y), owner_.ExtraRow(y),
                   owner_.AlphaLowRow(y)};
    if (!opaqueAlpha_.empty()) rows.alpha = rows.alphaLow = opaqueAlpha_.data();
    if (!zeroLowBytes_.empty()) rows.extra = zeroLowBytes_.data();
    if (!repeatedAlpha_.empty()) {
        std::memcpy(repeatedAlpha_.data(), rows.alpha, repeatedAlpha_.size());
        rows.alphaLow = repeatedAlpha_.data();
    }
    return rows;
}

void IdatEncoder::FilterSequential()
{
    const RowPacker packer = SelectRowPacker(header_.ColorType, header_.BitDepth);
    filter_.StartScanlines(format_.lineBytes);
    for (int32_t y = 0; y < header_.Height; ++y) {
        packer(format_, RowsAt(y), filter_.RawRow());
        AppendScanline(filter_.ChooseFilter());
    }
}

// A pass without columns adds nothing, not even filter-type bytes.
void IdatEncoder::FilterAdam7()
{
    const PassPacker packer = SelectPassPacker(header_.ColorType, header_.BitDepth);
    for (const Adam7Pass& pass : kAdam7Passes) {
        format_.lineBytes =
            RawRowBytes(PassWidth(pass, header_.Width), header_.ColorType, header_.BitDepth);
        filter_.StartScanlines(format_.lineBytes);
        if (format_.lineBytes == 0) continue;
        for (int32_t y = pass.startRow; y < header_.Height; y += pass.rowStep) {
            packer(format_, pass, RowsAt(y), filter_.RawRow());
            AppendScanline(filter_.ChooseFilter());
        }
    }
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
    const DeflatedBuffer stream =
        DeflateWhole(filtered_.get(), filteredBytes_, owner_.DeflateLevel);
    if (stream.size == 0)
        owner_.ReportFailure<EPNGZLIBError>(PngMessage::ZlibError, ZlibErrorText(Z_BUF_ERROR));
    filtered_.reset();
    const auto limit = static_cast<size_t>(owner_.IdatLimit());
    for (size_t at = 0; at < stream.size; at += limit)
        WriteIdatChunk(target, stream.bytes.get() + at, std::min(limit, stream.size - at));
    if (owner_.OnProgress && rowsTotal_ > 0) owner_.OnProgress(rowsTotal_, rowsTotal_);
}

void IdatEncoder::WriteIdatChunk(TStream& target, const uint8_t* data, size_t count)
{
    static constexpr uint8_t kIdat[4] = {'I', 'D', 'A', 'T'};
    uint8_t number[4];
    StoreBigEndian32(number, static_cast<uint32_t>(count));
    target.Write(number, 4);
    target.Write(kIdat, 4);
    target.Write(data, static_cast<int64_t>(count));
    const uint32_t crc = UpdateChunkCrc(0xFFFFFFFFu, kIdat, 4);
    StoreBigEndian32(number, ~UpdateChunkCrc(crc, data, count));
    target.Write(number, 4);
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
        IdatEncoder encoder(owner, *header, owner.RowSizes());
        if (owner.InterlaceMode == 0)
            encoder.FilterSequential();
        else
            encoder.FilterAdam7();
        encoder.WriteCompressed(stream);
    });
    return true;
}

}  // namespace draxl
