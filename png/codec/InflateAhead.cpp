/*
 * Hands out batches of inflated rows through a ring of slots. Ahead, a worker thread fills batches
 * up to kSlots beyond the last one released and publishes each by raising made_ under the mutex;
 * otherwise Next fills the batch on the caller's thread. Callers alternate Next and Release, once
 * per batch, in order. The worker stops after a short or failed batch, or when the destructor sets
 * stopping_.
 */
#include "png/codec/InflateAhead.h"

#include <algorithm>
#include <system_error>

#include "platform/os/Cores.h"

namespace draxl {

InflateAhead::InflateAhead(uint8_t* ring, int64_t rowBytes, int64_t rowCount, int64_t batchRows,
                           bool ahead, FillBatch fill)
    : rowBytes_(rowBytes), rowCount_(rowCount), batchRows_(batchRows), fill_(std::move(fill))
{
    const int64_t slotBytes = rowBytes * batchRows;
    const int32_t slots = ahead ? kSlots : 1;
    // Without ahead every slot maps to the same area (i % 1 is 0), so the ring needs only one
    // batch of room.
    for (int32_t i = 0; i < kSlots; ++i) slots_[i].data = ring + slotBytes * (i % slots);
    if (!ahead) return;
    try {
        worker_ = std::thread([this] { Produce(); });
    } catch (const std::system_error&) {
        // No thread to be had: Next makes each batch on the caller's thread.
    }
}

InflateAhead::~InflateAhead()
{
    if (!worker_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

bool InflateAhead::Pays(int64_t rowBytes, int64_t rowCount, int64_t batchRows)
{
    // Below a few batches the thread's start costs more than it saves.
    constexpr int64_t kLeastBatches = 4;
    static const bool cores = UsableCores() > 1;
    return cores && rowCount >= kLeastBatches * batchRows && rowBytes > 0;
}

int64_t InflateAhead::RingBytes(int64_t rowBytes, int64_t batchRows, bool ahead)
{
    return rowBytes * batchRows * (ahead ? kSlots : 1);
}

int64_t InflateAhead::WantedOf(int64_t index) const
{
    // The last batch may be shorter: with rowCount 10 and batchRows 4, batch 2 wants min(4, 2) = 2
    // rows.
    return std::min(batchRows_, rowCount_ - index * batchRows_) * rowBytes_;
}

void InflateAhead::Produce()
{
    for (int64_t index = 0; index * batchRows_ < rowCount_; ++index) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Waits while kSlots batches are made but not released, so a slot the caller still
            // reads is never refilled; with taken_ 0, batch 6 waits for the first Release.
            changed_.wait(lock, [&] { return stopping_ || index - taken_ < kSlots; });
            if (stopping_) return;
        }
        InflatedBatch& batch = Slot(index);
        batch.wanted = WantedOf(index);
        batch.got = 0;
        batch.failure = nullptr;
        fill_(batch);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            made_ = index + 1;
        }
        changed_.notify_all();
        if (batch.failure || batch.got < batch.wanted) return;
    }
}

const InflatedBatch& InflateAhead::Next()
{
    InflatedBatch& batch = Slot(taken_);
    // No worker, either because ahead was off or because no thread could be started.
    if (!worker_.joinable()) {
        batch.wanted = WantedOf(taken_);
        batch.got = 0;
        batch.failure = nullptr;
        fill_(batch);
        return batch;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return made_ > taken_; });
    return batch;
}

void InflateAhead::Release()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++taken_;
    }
    changed_.notify_all();
}

}  // namespace draxl
