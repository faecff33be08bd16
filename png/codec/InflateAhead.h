// Batches of inflated rows, made on a second thread while the caller's
// thread reconstructs and stores the ones before them, or made on demand in
// the caller's thread where a second thread would not pay.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace draxl {

// wanted bytes were asked for at data; got of them arrived (fewer when the
// source ran out). After a failure got counts the bytes inflated before it.
struct InflatedBatch {
    uint8_t* data = nullptr;
    int64_t wanted = 0;
    int64_t got = 0;
    std::exception_ptr failure;
};

// Fills data with up to wanted bytes; reports a failure in the batch, never
// by throwing.
using FillBatch = std::function<void(InflatedBatch& batch)>;

class InflateAhead {
public:
    // rowCount rows of rowBytes each, in batches of batchRows, made in ring,
    // which holds RingBytes; the batches after a short or failed one are not
    // made.
    InflateAhead(uint8_t* ring, int64_t rowBytes, int64_t rowCount, int64_t batchRows, bool ahead,
                 FillBatch fill);
    // Stops the second thread, also while the caller unwinds an error.
    ~InflateAhead();
    InflateAhead(const InflateAhead&) = delete;
    InflateAhead& operator=(const InflateAhead&) = delete;

    // The next batch, in order; valid until Release.
    const InflatedBatch& Next();
    void Release();

    // Whether a second thread pays for rowCount rows of rowBytes.
    static bool Pays(int64_t rowBytes, int64_t rowCount, int64_t batchRows);
    // The room the batches need, one of them or, ahead, one per slot.
    static int64_t RingBytes(int64_t rowBytes, int64_t batchRows, bool ahead);

private:
    static constexpr int32_t kSlots = 6;

    void Produce();
    InflatedBatch& Slot(int64_t index) { return slots_[index % kSlots]; }
    int64_t WantedOf(int64_t index) const;

    const int64_t rowBytes_, rowCount_, batchRows_;
    FillBatch fill_;
    InflatedBatch slots_[kSlots];
    std::mutex mutex_;
    std::condition_variable changed_;
    int64_t made_ = 0;   // batches made
    int64_t taken_ = 0;  // batches released by the caller
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace draxl
