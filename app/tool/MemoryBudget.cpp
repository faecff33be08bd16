#include "app/tool/MemoryBudget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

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

// The lowest limit in file of the cgroup at path under root and its parents:
// a parent's limit bounds its children too.
uint64_t LowestOnPath(const std::string& root, std::string path, const std::string& file,
                      const FileReader& readFile)
{
    uint64_t lowest = UINT64_MAX;
    while (true) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        const std::string folder = path == "/" || path.empty() ? root : root + path;
        lowest = std::min(lowest, ParseLimit(readFile(folder + "/" + file)));
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos || path == "/") return lowest;
        path.erase(slash == 0 ? 1 : slash);
    }
}

bool NamesMemoryController(std::string_view controllers)
{
    while (!controllers.empty()) {
        const size_t comma = controllers.find(',');
        if (controllers.substr(0, comma) == "memory") return true;
        if (comma == std::string_view::npos) return false;
        controllers.remove_prefix(comma + 1);
    }
    return false;
}

std::optional<std::string> ReadWholeFile(const std::string& path)
{
    std::ifstream file(path);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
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
    uint64_t lowest = UINT64_MAX;
    std::istringstream lines{std::string(procSelfCgroup)};
    for (std::string line; std::getline(lines, line);) {
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string_view controllers =
            std::string_view(line).substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty())
            lowest = std::min(lowest, LowestOnPath("/sys/fs/cgroup", path, "memory.max", readFile));
        else if (NamesMemoryController(controllers))
            lowest = std::min(lowest, LowestOnPath("/sys/fs/cgroup/memory", path,
                                                   "memory.limit_in_bytes", readFile));
    }
    return lowest;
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
