/*
 * Gathers the memory ceilings a process faces into MemoryFacts: physical memory, the cgroup limit,
 * and the address-space and data rlimits. LowestMemoryCeiling reduces them to one number.
 * UINT64_MAX stands for no limit throughout, so taking the minimum ignores absent limits.
 */
#include "platform/os/MemoryFacts.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

namespace draxl {

namespace {

// A limit file's number; "max" and anything unreadable mean no limit.
uint64_t ParseLimit(const std::optional<std::string>& text)
{
    if (!text) return UINT64_MAX;
    uint64_t value = 0;
    const char* begin = text->data();
    const auto [end, error] = std::from_chars(begin, begin + text->size(), value);
    // Reads only the leading number, so statm's first field parses and trailing text such as a
    // newline is ignored.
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
    // statm's first field is the total program size in pages; an unreadable one counts as 0 used.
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
    // Used space is read only when an address-space limit makes it matter.
    if (facts.addressSpaceLimit != UINT64_MAX) facts.addressSpaceUsed = MappedBytes();
    facts.dataLimit = ResourceLimit(RLIMIT_DATA);
    return facts;
}

uint64_t LowestMemoryCeiling(const MemoryFacts& facts)
{
    // Clamped so usage above the limit gives 0: a 4 GiB limit with 1 GiB used leaves 3 GiB, and
    // with 5 GiB used leaves 0.
    const uint64_t addressSpace =
        facts.addressSpaceLimit == UINT64_MAX
            ? UINT64_MAX
            : facts.addressSpaceLimit - std::min(facts.addressSpaceLimit, facts.addressSpaceUsed);
    return std::min({facts.physical, facts.cgroupLimit, addressSpace, facts.dataLimit});
}

}  // namespace draxl
