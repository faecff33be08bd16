// Decoding the image data of a PNG file: pulls the zlib stream across a run of
// IDAT chunks, checking each chunk's CRC, inflates many rows per call into a
// working buffer, reconstructs them in place and stores their samples.
#pragma once

#include <cstdint>
#include <memory>

#include "png/Chunk.h"
#include "png/codec/SampleStore.h"
#include "png/codec/Zlib.h"

namespace draxl {

class TChunkIHDR;
struct InflatedBatch;

class IdatDecoder {
public:
    // The stream stands at the first data byte of the first IDAT chunk, of
    // the given type and length. The header must have planes.
    IdatDecoder(TStream& stream, TChunkIHDR& header, const ChunkKind& kind, int32_t length);
    ~IdatDecoder();
    IdatDecoder(const IdatDecoder&) = delete;
    IdatDecoder& operator=(const IdatDecoder&) = delete;

    void DecodeSequential();
    void DecodeAdam7();
    // Skips what is left of the last chunk entered and checks its CRC, so the
    // stream stands at the next chunk's length field.
    void FinishLastChunk();

    // Fills buffer with count inflated bytes, crossing into following IDAT
    // chunks. Fewer only when the source stream has no more bytes.
    int64_t ReadInflated(uint8_t* buffer, int64_t count);

private:
    // The rows firstRow, firstRow + rowStep, ... of lineBytes each, inflated
    // in batches of batchRows, ahead on a second thread or not.
    struct BatchPlan {
        int64_t rowBytes, rowCount, batchRows;
        bool ahead;
    };
    BatchPlan PlanOf(int32_t lineBytes, int32_t firstRow, int32_t rowStep) const;
    int64_t RingBytesOfPasses(bool interlaced, int32_t rowBytes) const;

    template <class StoreRow>
    void DecodeRows(int32_t lineBytes, int32_t firstRow, int32_t rowStep, StoreRow storeRow);
    template <class StoreRow>
    void StoreBatch(uint8_t* batch, int64_t count, const uint8_t* prior, int32_t lineBytes,
                    int32_t& y, int32_t rowStep, StoreRow& storeRow);
    void InflateBatch(InflatedBatch& batch);
    void ReportProgress(int64_t rows);
    void CrossIntoNextChunk();
    bool Refill();
    void CheckChunkCrc();
    PlaneRows RowsOf(int32_t y) const;

    TChunkIHDR& header_;
    ZlibChannel channel_;
    uint32_t runningCrc_ = 0xFFFFFFFFu;
    int64_t chunkLeft_ = 0;  // data bytes of the current chunk not yet read

    SampleStore store_;
    StoreContext context_{};
    int32_t filterStep_ = 0;
    std::unique_ptr<uint8_t[]> prior_;  // the reconstructed row above the next batch
    std::unique_ptr<uint8_t[]> ring_;   // the batches of every pass
    int32_t rowsDone_ = 0;              // of all passes, for the owner's progress hook
    int32_t rowsTotal_ = 0;
};

}  // namespace draxl
