/*
 * Estimates the memory a job needs and shares one budget between jobs. UsableMemory takes a
 * program reserve off the lowest memory ceiling. JobPeakBytes estimates a job's peak from its
 * plane size, and PlaneLimitFor gives the largest plane size whose peak fits a given amount.
 * MemoryBudget guards a reserved count with a mutex: TryReserve fails at once, while Reserve waits
 * on a condition variable until Release frees enough. MemoryShare is one claimant's running hold
 * on a budget, grown by Claim and shrunk by Keep.
 */
#include "app/tool/MemoryBudget.h"

#include <algorithm>

#include "png/png.h"

namespace draxl {

namespace {

// Qt, the code, thread stacks and the allocator's slack.
constexpr uint64_t kProgramReserve = 64ull << 20;
// The compressor's and decompressor's tables and windows.
constexpr uint64_t kCodecBytes = 16ull << 20;

uint64_t CodecBytes(SaveKind save)
{
    return save == SaveKind::Optimized ? kCodecBytes + kOptimizeWorkingBytes : kCodecBytes;
}

uint64_t SaturatingAdd(uint64_t a, uint64_t b)
{
    // Clamps at UINT64_MAX instead of wrapping, so an overflowing estimate reads as too large
    // rather than small.
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

uint64_t SaturatingMultiply(uint64_t a, uint64_t b)
{
    // b == 0 skips the division and gives 0.
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

}  // namespace

uint64_t UsableMemory(const MemoryFacts& facts)
{
    const uint64_t lowest = LowestMemoryCeiling(facts);
    // When the ceiling is below the reserve, the result is 0 rather than a wrapped value.
    return lowest - std::min(lowest, kProgramReserve);
}

uint64_t ToolUsableMemory()
{
    return UsableMemory(ReadMemoryFacts());
}

uint64_t JobPeakBytes(uint64_t planeBytes, unsigned imagesHeld, SaveKind save)
{
    const uint64_t saveBuffer = SaturatingAdd(planeBytes, planeBytes / 4);
    // Worked example: planeBytes 8 MiB, 2 images held, a plain save. The save buffer is 10 MiB, so
    // buffers = 20 + 16 MiB, and the peak = 16 + 36 = 52 MiB.
    const uint64_t buffers = SaturatingAdd(SaturatingMultiply(saveBuffer, 2), CodecBytes(save));
    return SaturatingAdd(SaturatingMultiply(planeBytes, imagesHeld), buffers);
}

uint64_t PlaneLimitFor(uint64_t usable, unsigned imagesHeld, SaveKind save)
{
    // JobPeakBytes is at most (imagesHeld + 2.5) x planes + CodecBytes.
    const uint64_t forPlanes = usable - std::min(usable, CodecBytes(save));
    // (imagesHeld + 2.5) equals (2 * imagesHeld + 5) / 2. Worked example: usable 116 MiB, 2
    // images, a plain save: 100 MiB / 9 * 2 is about 22.2 MiB, whose peak of about 115.9 MiB fits.
    return forPlanes / (2 * uint64_t{imagesHeld} + 5) * 2;
}

uint64_t MemoryBudget::Reserved() const
{
    std::lock_guard lock(mutex_);
    return reserved_;
}

bool MemoryBudget::TryReserve(uint64_t bytes)
{
    std::lock_guard lock(mutex_);
    // Comparing against what remains avoids overflowing reserved_ + bytes, and keeps reserved_ at
    // or below total_.
    if (bytes > total_ - reserved_) return false;
    reserved_ += bytes;
    return true;
}

void MemoryBudget::Reserve(uint64_t bytes)
{
    // A request over the whole total could never be met and would wait forever, so it is refused
    // at once.
    if (bytes > total_)
        throw EPNGSizeExceeds(MessageText(PngMessage::PlaneLimitExceeded) +
                              PlaneLimitDetail(bytes, total_));
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return bytes <= total_ - reserved_; });
    reserved_ += bytes;
}

void MemoryBudget::Release(uint64_t bytes)
{
    if (bytes == 0) return;
    {
        std::lock_guard lock(mutex_);
        // The min keeps reserved_ from wrapping below zero when more is released than was
        // reserved.
        reserved_ -= std::min(bytes, reserved_);
    }
    // Notified after the lock is dropped, and to every waiter, since each waits for a different
    // amount.
    freed_.notify_all();
}

void MemoryShare::Claim(uint64_t bytes, const std::function<void()>& releaseKept)
{
    // A claim never shrinks the share; only Keep does that.
    if (bytes <= held_) return;
    // Only the difference is asked for, without waiting.
    if (budget_.TryReserve(bytes - held_)) {
        held_ = bytes;
        return;
    }
    // When the difference is not free, the caller drops what it keeps and the whole hold goes back
    // before waiting for the full amount, so a waiting share holds no part of the budget that
    // others may be waiting for.
    releaseKept();
    budget_.Release(std::exchange(held_, 0));
    budget_.Reserve(bytes);
    held_ = bytes;
}

void MemoryShare::Keep(uint64_t bytes)
{
    // Keep only ever shrinks the share; a larger amount leaves it as it is.
    if (bytes >= held_) return;
    budget_.Release(held_ - bytes);
    held_ = bytes;
}

}  // namespace draxl
