/*
 * Builds the messages of the platform errors and provides allocation helpers that raise
 * EOutOfMemory naming the size asked for, and a zeroing routine that hands whole pages of large
 * buffers back to the OS instead of writing them.
 */
#include "platform/Exception.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

namespace draxl {

std::string DescribeBytes(uint64_t bytes)
{
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    std::string text = std::to_string(bytes) + " bytes";
    if (bytes < 1024) return text;
    // 1536 bytes gives 1.5 and stays in KiB; the loop stops at EiB, the last unit, and a 64-bit
    // count never reaches more than 16 of those.
    double scaled = static_cast<double>(bytes) / 1024;
    size_t unit = 0;
    for (; scaled >= 1024 && unit + 1 < std::size(kUnits); ++unit) scaled /= 1024;
    char rounded[32];
    std::snprintf(rounded, sizeof rounded, " (%.1f %s)", scaled, kUnits[unit]);
    return text + rounded;
}

EOutOfMemory::EOutOfMemory(uint64_t bytesAsked)
    : Exception("Out of memory: " + DescribeBytes(bytesAsked) + " could not be had")
{
}

EConvertError::EConvertError(const std::string& sourceClass, const std::string& destClass)
    : Exception("Cannot assign a " + sourceClass + " to a " + destClass)
{
}

EFOpenError::EFOpenError(const std::string& fileName, const std::string& reason, int osError)
    : EFileError("Cannot open file \"" + fileName + "\". " + reason, fileName, osError)
{
}

EFCreateError::EFCreateError(const std::string& fileName, const std::string& reason, int osError)
    : EFileError("Cannot create file \"" + fileName + "\". " + reason, fileName, osError)
{
}

EWriteError::EWriteError(const std::string& reason) : EStreamError("Stream write error. " + reason)
{
}

std::unique_ptr<uint8_t[]> NewBuffer(size_t bytes)
{
    try {
        return std::make_unique_for_overwrite<uint8_t[]>(bytes);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(bytes);
    }
}

void* AllocZeroed(size_t bytes)
{
    // A request of 0 asks for 1 byte, so a null result can only mean the memory could not be had.
    void* block = std::calloc(bytes == 0 ? 1 : bytes, 1);
    if (block == nullptr) throw EOutOfMemory(bytes);
    return block;
}

void ZeroLazily(void* block, size_t bytes)
{
    // Below this, a system call and the page faults after it cost more than
    // writing the bytes.
    constexpr size_t kReleaseFrom = 256 * 1024;
    auto* start = static_cast<uint8_t*>(block);
    const auto pageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<uintptr_t>(start);
    // The first page boundary at or after the start and the last at or before the end: with
    // 4096-byte pages, a block at 0x1010 of 0x50000 bytes gives 0x2000 and 0x51000.
    const uintptr_t pagesFrom = (first + pageSize - 1) / pageSize * pageSize;
    const uintptr_t pagesTo = (first + bytes) / pageSize * pageSize;
    // Private anonymous memory, as the heap gives, reads as zeros after
    // MADV_DONTNEED; only whole pages inside the block are handed back.
    if (bytes < kReleaseFrom || pagesTo <= pagesFrom ||
        ::madvise(reinterpret_cast<void*>(pagesFrom), pagesTo - pagesFrom, MADV_DONTNEED) != 0) {
        std::memset(start, 0, bytes);
        return;
    }
    // Only the partial pages at the two ends are written: in the example above, 0xFF0 bytes before
    // 0x2000 and 0x10 bytes after 0x51000.
    std::memset(start, 0, pagesFrom - first);
    std::memset(reinterpret_cast<uint8_t*>(pagesTo), 0, first + bytes - pagesTo);
}

}  // namespace draxl
