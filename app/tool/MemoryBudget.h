// How much memory the tool may use, and how it shares that among the images
// it works on at once, so that a batch never asks for more than there is.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/os/MemoryFacts.h"

namespace draxl {

// What images may use of the memory the facts allow: the lowest ceiling, less
// what the program itself needs.
uint64_t UsableMemory(const MemoryFacts& facts);

// The same for this process now: the lowest of physical memory, its cgroup
// limit, RLIMIT_AS (less what is mapped) and RLIMIT_DATA, less what the
// program itself needs.
uint64_t ToolUsableMemory();

// How a job saves. An optimised save holds no more of the image's size at
// once than a plain one (the filtered rows and one more buffer of about
// their size), but also the sample it ranks filterings on and a compressor
// per thread.
enum class SaveKind { Plain, Optimized };

// The most memory one job needs at once for planes of planeBytes: the images
// it holds (the window: the image as opened, its working copy and the view's
// copy) and a save (the filtered rows and the compressed stream, each at most
// a quarter larger than the planes, and the compressors' own tables and, for
// an optimised save, its sample).
uint64_t JobPeakBytes(uint64_t planeBytes, unsigned imagesHeld, SaveKind save = SaveKind::Plain);

// Bleed's working buffers (distances, ring lists and, for 8-bit colour, a
// packed copy: up to ten bytes a pixel, where the planes of an image it
// works on take two at least), counted as this many images more; they are
// kept for the next image.
constexpr unsigned kBleedImages = 3;

// The largest planes whose job peak fits in usable memory.
uint64_t PlaneLimitFor(uint64_t usable, unsigned imagesHeld, SaveKind save = SaveKind::Plain);

// The bytes the jobs running at once may hold together. A job reserves its
// peak before it makes its planes and waits while the others hold too much;
// a job that could never fit, even alone, is refused at once.
class MemoryBudget {
public:
    explicit MemoryBudget(uint64_t total) : total_(total) {}

    uint64_t Total() const { return total_; }
    uint64_t Reserved() const;
    // Takes bytes when they are free now; false otherwise.
    bool TryReserve(uint64_t bytes);
    // Waits until bytes are free and takes them; EPNGSizeExceeds, naming both
    // sizes, for more than the whole budget.
    void Reserve(uint64_t bytes);
    void Release(uint64_t bytes);

private:
    const uint64_t total_;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    uint64_t reserved_ = 0;
};

// One worker's part of a budget, kept from file to file: between files it
// covers the planes the worker's image keeps for reuse, during a file that
// file's peak. Everything is given back on destruction.
class MemoryShare {
public:
    explicit MemoryShare(MemoryBudget& budget) : budget_(budget) {}
    ~MemoryShare() { budget_.Release(held_); }
    MemoryShare(const MemoryShare&) = delete;
    MemoryShare& operator=(const MemoryShare&) = delete;

    uint64_t Held() const { return held_; }
    // Holds at least bytes. When they are not free at once, releaseKept is
    // called to free what the share covers (the kept planes) and everything
    // is given back before waiting, so that no two waiting workers hold
    // memory the other needs.
    void Claim(uint64_t bytes, const std::function<void()>& releaseKept);
    // Gives back all but bytes.
    void Keep(uint64_t bytes);

private:
    MemoryBudget& budget_;
    uint64_t held_ = 0;
};

}  // namespace draxl
