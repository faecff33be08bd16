#include "png/codec/IdatDecoder.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <new>

#include "platform/Exception.h"
#include "platform/os/Streams.h"
#include "png/ChunkIHDR.h"
#include "png/Crc.h"
#include "png/PngObject.h"
#include "png/codec/ByteOrder.h"
#include "png/codec/InflateAhead.h"
#include "png/codec/Reconstruct.h"
#include "png/codec/RowGeometry.h"

namespace draxl {

namespace {

// Inflate runs fastest with room for many rows per call; the batch stays
// small enough to be reconstructed and stored while it is still in cache.
constexpr int64_t kBatchBytes = 256 * 1024;

const ChunkKind kIDAT = MakeKind("IDAT");

std::unique_ptr<uint8_t[]> AllocateBytes(int64_t count)
{
    return NewBuffer(static_cast<size_t>(count));
}

bool IsIdentity(const std::array<uint8_t, 256>& map)
{
    for (int i = 0; i < 256; ++i)
        if (map[i] != i) return false;
    return true;
}

}  // namespace

IdatDecoder::IdatDecoder(TStream& stream, TChunkIHDR& header, const ChunkKind& kind, int32_t length)
    : header_(header)
{
    TPNGObject& image = header.Owner();
    if (length < 0) image.ReportFailure<EPngInvalidCRC>(PngMessage::InvalidCRC);
    chunkLeft_ = length;
    runningCrc_ = UpdateChunkCrc(0xFFFFFFFFu, kind.data(), kind.size());

    rowsTotal_ = ScanlineCount(header.Width, header.Height, image.InterlaceMode == 1);
    const RowSizesResult sizes = image.RowSizes();
    filterStep_ = sizes.PixelBytes;
    store_ = ChooseSampleStore(header.ColorType, header.BitDepth, IsIdentity(image.GammaMap));
    context_ = {image.GammaMap.data(), header.Width, sizes.RowBytes};

    // Every pass's rows are at most as long as the image's. The batches of
    // all passes share one ring, allocated once for the largest.
    prior_ = AllocateBytes(int64_t{sizes.RowBytes} + 1);
    ring_ = AllocateBytes(RingBytesOfPasses(image.InterlaceMode == 1, sizes.RowBytes));
    BeginInflate(stream, channel_);
}

IdatDecoder::~IdatDecoder()
{
    EndInflate(channel_);
}

PlaneRows IdatDecoder::RowsOf(int32_t y) const
{
    const TPNGObject& image = header_.Owner();
    return {image.ImageRow(y), image.AlphaRow(y), image.ExtraRow(y), image.AlphaLowRow(y)};
}

void IdatDecoder::DecodeSequential()
{
    if (store_.row == nullptr) return;
    DecodeRows(context_.rowBytes, 0, 1, [this](const uint8_t* samples, int32_t y) {
        store_.row(context_, samples, RowsOf(y));
    });
}

// A pass whose rows have no pixels has no bytes in the stream, not even
// filter bytes. A pass cut short by the end of the source ends alone: the
// next pass asks again.
void IdatDecoder::DecodeAdam7()
{
    if (store_.pass == nullptr) return;
    for (const Adam7Pass& pass : kAdam7Passes) {
        const int32_t passWidth = PassWidth(pass, header_.Width);
        if (passWidth == 0) continue;
        const int32_t lineBytes = RawRowBytes(passWidth, header_.ColorType, header_.BitDepth);
        DecodeRows(lineBytes, pass.startRow, pass.rowStep,
                   [this, &pass](const uint8_t* samples, int32_t y) {
                       store_.pass(context_, pass, samples, RowsOf(y));
                   });
    }
}

IdatDecoder::BatchPlan IdatDecoder::PlanOf(int32_t lineBytes, int32_t firstRow,
                                           int32_t rowStep) const
{
    const int64_t rowBytes = int64_t{lineBytes} + 1;
    const int64_t rowCount = (int64_t{header_.Height} - 1 - firstRow) / rowStep + 1;
    const int64_t batchRows = std::clamp<int64_t>(kBatchBytes / rowBytes, 1, rowCount);
    return {rowBytes, rowCount, batchRows, InflateAhead::Pays(rowBytes, rowCount, batchRows)};
}

int64_t IdatDecoder::RingBytesOfPasses(bool interlaced, int32_t rowBytes) const
{
    int64_t most = 0;
    auto fit = [&](int32_t lineBytes, int32_t firstRow, int32_t rowStep) {
        if (firstRow >= header_.Height) return;
        const BatchPlan plan = PlanOf(lineBytes, firstRow, rowStep);
        most = std::max(most, InflateAhead::RingBytes(plan.rowBytes, plan.batchRows, plan.ahead));
    };
    if (!interlaced) {
        fit(rowBytes, 0, 1);
        return most;
    }
    for (const Adam7Pass& pass : kAdam7Passes) {
        const int32_t passWidth = PassWidth(pass, header_.Width);
        if (passWidth > 0)
            fit(RawRowBytes(passWidth, header_.ColorType, header_.BitDepth), pass.startRow,
                pass.rowStep);
    }
    return most;
}

// Rows firstRow, firstRow + rowStep, ... below the image height, inflated in
// batches of many rows (ahead on a second thread where that pays). prior
// holds the row above the next batch (zeros before the first row); each
// batch is reconstructed in place, every row against the one before it.
// Ends early when the source runs out. When reading fails inside a batch,
// the rows inflated whole before the failure are stored first: a damaged
// file keeps every row it could give.
template <class StoreRow>
void IdatDecoder::DecodeRows(int32_t lineBytes, int32_t firstRow, int32_t rowStep,
                             StoreRow storeRow)
{
    if (firstRow >= header_.Height) return;
    const BatchPlan plan = PlanOf(lineBytes, firstRow, rowStep);
    const int64_t rowBytes = plan.rowBytes;
    uint8_t* const prior = prior_.get();
    std::memset(prior, 0, static_cast<size_t>(rowBytes));
    InflateAhead batches(ring_.get(), rowBytes, plan.rowCount, plan.batchRows, plan.ahead,
                         [this](InflatedBatch& batch) { InflateBatch(batch); });
    for (int32_t y = firstRow; y < header_.Height;) {
        const InflatedBatch& batch = batches.Next();
        if (batch.failure) {
            StoreBatch(batch.data, batch.got / rowBytes, prior, lineBytes, y, rowStep, storeRow);
            std::rethrow_exception(batch.failure);
        }
        // A row that arrived in part is stored as a whole, its missing tail as zeros.
        const int64_t arrived = (batch.got + rowBytes - 1) / rowBytes;
        std::memset(batch.data + batch.got, 0, static_cast<size_t>(arrived * rowBytes - batch.got));
        StoreBatch(batch.data, arrived, prior, lineBytes, y, rowStep, storeRow);
        ReportProgress(arrived);
        if (batch.got < batch.wanted) return;
        std::memcpy(prior, batch.data + (arrived - 1) * rowBytes, static_cast<size_t>(rowBytes));
        batches.Release();
    }
}

// Runs on the inflating thread when there is one: the failure goes back in
// the batch, to be raised where its rows are stored.
void IdatDecoder::InflateBatch(InflatedBatch& batch)
{
    try {
        batch.got = ReadInflated(batch.data, batch.wanted);
    } catch (...) {
        batch.got = channel_.state->next_out - batch.data;
        batch.failure = std::current_exception();
    }
}

// Reconstructs count rows of the batch against the prior row and stores
// them from row y on; y moves past them.
template <class StoreRow>
void IdatDecoder::StoreBatch(uint8_t* batch, int64_t count, const uint8_t* prior, int32_t lineBytes,
                             int32_t& y, int32_t rowStep, StoreRow& storeRow)
{
    if (count == 0) return;
    const int64_t rowBytes = int64_t{lineBytes} + 1;
    ReconstructLines(batch, count, prior, lineBytes, filterStep_);
    const int32_t last = y + static_cast<int32_t>(count - 1) * rowStep;
    // Row stores write every data byte of a row: only the padding needs
    // clearing. Pass stores OR packed samples into their bytes, which must
    // start clear: the first pass clears down to its next row, so the whole
    // plane once it is complete, and only what it reached when the data ends
    // early (the rest is released lazily, as a small file claiming a huge
    // image must not touch all of it).
    if (rowStep == 1)
        header_.ClearRowPaddingUpTo(last + 1);
    else
        header_.ClearRowsUpTo(last + rowStep);
    for (int64_t i = 0; i < count; ++i, y += rowStep) storeRow(batch + i * rowBytes + 1, y);
}

void IdatDecoder::ReportProgress(int64_t rows)
{
    rowsDone_ += static_cast<int32_t>(rows);
    const auto& progress = header_.Owner().OnProgress;
    if (progress) progress(rowsDone_, rowsTotal_);
}

int64_t IdatDecoder::ReadInflated(uint8_t* buffer, int64_t count)
{
    inflate_state& z = *channel_.state;
    z.next_out = buffer;
    z.avail_out = static_cast<uint32_t>(count);
    while (z.avail_out > 0) {
        if (!InflatePending(channel_)) {
            while (chunkLeft_ == 0) CrossIntoNextChunk();
            if (!Refill()) break;
        }
        const int result = Inflate(channel_);
        if (result < 0)
            header_.Owner().ReportFailure<EPNGZLIBError>(PngMessage::ZlibError,
                                                         ZlibErrorText(result));
        if (z.avail_out == 0) break;
        // Inflate would only repeat these answers: the stream ended before
        // the image did, or it wants a dictionary the reader has none of.
        if (result == Z_STREAM_END)
            header_.Owner().ReportFailure<EPNGMissingMultipleIDAT>(PngMessage::MissingMultipleIDAT);
        if (result == Z_NEED_DICT)
            header_.Owner().ReportFailure<EPNGZLIBError>(PngMessage::ZlibError,
                                                         ZlibErrorText(result));
    }
    return count - z.avail_out;
}

// The current chunk is used up: check its CRC and enter the next one, which
// must be an IDAT chunk, since the image needs more data.
void IdatDecoder::CrossIntoNextChunk()
{
    CheckChunkCrc();
    uint8_t head[8];
    TPNGObject& image = header_.Owner();
    if (channel_.stream->Read(head, 8) != 8 || !std::equal(head + 4, head + 8, kIDAT.begin()))
        image.ReportFailure<EPNGMissingMultipleIDAT>(PngMessage::MissingMultipleIDAT);
    const uint32_t length = LoadBigEndian32(head);
    // Such a length cannot be read whole, like a chunk cut off by the file's end.
    if (length > INT32_MAX) image.ReportFailure<EPngInvalidCRC>(PngMessage::InvalidCRC);
    runningCrc_ = UpdateChunkCrc(0xFFFFFFFFu, head + 4, 4);
    chunkLeft_ = length;
}

// Reads the next block of the current chunk's data, never past its end.
bool IdatDecoder::Refill()
{
    const int64_t wanted = std::min<int64_t>(chunkLeft_, channel_.block.size());
    const int64_t got = channel_.stream->Read(channel_.block.data(), wanted);
    if (got <= 0) return false;
    chunkLeft_ -= got;
    runningCrc_ = UpdateChunkCrc(runningCrc_, channel_.block.data(), static_cast<size_t>(got));
    channel_.state->next_in = channel_.block.data();
    channel_.state->avail_in = static_cast<uint32_t>(got);
    return true;
}

// A CRC field the stream cannot supply whole counts as a mismatch.
void IdatDecoder::CheckChunkCrc()
{
    uint8_t stored[4];
    if (channel_.stream->Read(stored, 4) != 4 || LoadBigEndian32(stored) != ~runningCrc_)
        header_.Owner().ReportFailure<EPngInvalidCRC>(PngMessage::InvalidCRC);
}

// The last rows can complete before a long chunk's final block was read; its
// rest still counts for the CRC.
void IdatDecoder::FinishLastChunk()
{
    channel_.state->avail_in = 0;
    while (chunkLeft_ > 0 && Refill()) {
    }
    CheckChunkCrc();
}

}  // namespace draxl
