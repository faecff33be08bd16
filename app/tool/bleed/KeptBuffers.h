// The buffers Bleed keeps from one image to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/Exception.h"

namespace draxl {

namespace bleed {

// A buffer kept from call to call, grown when a call needs more.
template <typename T>
class ScratchBuffer {
public:
    void Reserve(size_t needed)
    {
        if (needed <= capacity_) return;
        // Emptied first, so that a request that fails leaves no stale capacity.
        data_.reset();
        capacity_ = 0;
        data_ = RaisingOutOfMemory(uint64_t(needed) * sizeof(T),
                                   [&] { return std::unique_ptr<T[]>(new T[needed]); });
        capacity_ = needed;
    }
    size_t Capacity() const { return capacity_; }
    T* get() const { return data_.get(); }
    T& operator[](size_t i) const { return data_[i]; }

private:
    std::unique_ptr<T[]> data_;
    size_t capacity_ = 0;
};

}  // namespace bleed

struct BleedScratch {
    // Distances with a border of kFar, (width + 2) x (height + 2).
    bleed::ScratchBuffer<uint16_t> distance;
    // Pixels as y << 16 | x, grouped by ring, each ring in raster order.
    bleed::ScratchBuffer<uint32_t> pixels;
    // Where each ring starts in pixels.
    bleed::ScratchBuffer<uint32_t> rings;
    // A row of kFar, the rows either side of the boundary between two halves
    // and a spare row per half, each with its border.
    bleed::ScratchBuffer<uint16_t> rows;
    // Per band of rows, its pixels per ring, then where they go in pixels.
    bleed::ScratchBuffer<uint32_t> bandCounts;
    // 8-bit colour and rings packed together while filling, with a border.
    bleed::ScratchBuffer<uint32_t> packed;
};

namespace bleed {

// One set of buffers waits for the next call; calls at once (a batch) make
// their own and the largest set stays.
std::unique_ptr<BleedScratch> TakeScratch();
void ReturnScratch(std::unique_ptr<BleedScratch> scratch);

}  // namespace bleed

}  // namespace draxl
