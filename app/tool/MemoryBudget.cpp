#include "app/tool/MemoryBudget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "png/png.h"

namespace draxl {

namespace {

// Qt, the code, thread stacks and the allocator's slack.
constexpr uint64_t kProgramReserve = 64ull << 20;
// The compressor's and decompressor's tables and windows.
constexpr uint64_t kCodecBytes = 16ull << 20;

uint64_t SaturatingAdd(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

uint64_t SaturatingMultiply(uint64_t a, uint64_t b)
{
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

// A limit file's number; "max" and anything unreadable mean no limit.
uint64_t ParseLimit(const std::optional<std::string>& text)
{
    if (!text) return UINT64_MAX;
    uint64_t value = 0;
    const char* begin = text->data();
    const auto [end, error] = std::from_chars(begin, begin + text->size(), value);
    return error == std::errc{} && end != begin ? value : UINT64_MAX;
}

uint64_t ResourceLimit(int resource)
{
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    return limit.rlim_cur;
}

uint64_t MappedBytes()
{
    const auto statm = ReadWholeFile("/proc/self/statm");
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (!statm || pageSize <= 0) return 0;
    const uint64_t pages = ParseLimit(statm);
    return pages == UINT64_MAX ? 0 : pages * uint64_t(pageSize);
}

}  // namespace

uint64_t CgroupMemoryLimit(std::string_view procSelfCgroup, const FileReader& readFile)
{
    const auto limit =
        LowestCgroupLimit(procSelfCgroup, "memory", [&](const std::string& folder, bool unified) {
            const uint64_t bytes =
                ParseLimit(readFile(folder + (unified ? "/memory.max" : "/memory.limit_in_bytes")));
            return bytes == UINT64_MAX ? std::nullopt : std::optional<uint64_t>(bytes);
        });
    return limit.value_or(UINT64_MAX);
}

MemoryFacts ReadMemoryFacts()
{
    MemoryFacts facts;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) facts.physical = uint64_t(pages) * uint64_t(pageSize);
    if (const auto cgroups = ReadWholeFile("/proc/self/cgroup"))
        facts.cgroupLimit = CgroupMemoryLimit(*cgroups, ReadWholeFile);
    facts.addressSpaceLimit = ResourceLimit(RLIMIT_AS);
    if (facts.addressSpaceLimit != UINT64_MAX) facts.addressSpaceUsed = MappedBytes();
    facts.dataLimit = ResourceLimit(RLIMIT_DATA);
    return facts;
}

uint64_t UsableMemory(const MemoryFacts& facts)
{
    const uint64_t addressSpace =
        facts.addressSpaceLimit == UINT64_MAX
            ? UINT64_MAX
            : facts.addressSpaceLimit - std::min(facts.addressSpaceLimit, facts.addressSpaceUsed);
    const uint64_t lowest =
        std::min({facts.physical, facts.cgroupLimit, addressSpace, facts.dataLimit});
    return lowest - std::min(lowest, kProgramReserve);
}

uint64_t JobPeakBytes(uint64_t planeBytes, unsigned imagesHeld)
{
    const uint64_t saveBuffer = SaturatingAdd(planeBytes, planeBytes / 4);
    const uint64_t save = SaturatingAdd(SaturatingMultiply(saveBuffer, 2), kCodecBytes);
    return SaturatingAdd(SaturatingMultiply(planeBytes, imagesHeld), save);
}

uint64_t PlaneLimitFor(uint64_t usable, unsigned imagesHeld)
{
    // JobPeakBytes is at most (imagesHeld + 2.5) x planes + kCodecBytes.
    const uint64_t forPlanes = usable - std::min(usable, kCodecBytes);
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
    if (bytes > total_ - reserved_) return false;
    reserved_ += bytes;
    return true;
}

void MemoryBudget::Reserve(uint64_t bytes)
{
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
        reserved_ -= std::min(bytes, reserved_);
    }
    freed_.notify_all();
}

void MemoryShare::Claim(uint64_t bytes, const std::function<void()>& releaseKept)
{
    if (bytes <= held_) return;
    if (budget_.TryReserve(bytes - held_)) {
        held_ = bytes;
        return;
    }
    releaseKept();
    budget_.Release(std::exchange(held_, 0));
    budget_.Reserve(bytes);
    held_ = bytes;
}

void MemoryShare::Keep(uint64_t bytes)
{
    if (bytes >= held_) return;
    budget_.Release(held_ - bytes);
    held_ = bytes;
}

}  // namespace draxl
