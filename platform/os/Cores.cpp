/*
 * Counts the cores this process may use: the smaller of its affinity mask and its cgroups' CPU
 * quota. The quota comes from LowestCgroupLimit, through a callback that reads cpu.max on v2, or
 * the quota and period files on v1, and turns them into whole cores. A count of zero stands for no
 * quota throughout.
 */
#include "platform/os/Cores.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <string>
#include <thread>

namespace draxl {

namespace {

// The first number of text and where it ends; none for "max", "-1" or junk.
std::optional<uint64_t> LeadingNumber(std::string_view& text)
{
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars into an unsigned rejects a leading minus, so v1's "-1" quota fails here just like
    // "max".
    if (error != std::errc{} || end == text.data()) return std::nullopt;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return value;
}

// Whole cores for quota microseconds per period, rounded up; 0 for none.
unsigned CoresFor(std::optional<uint64_t> quota, std::optional<uint64_t> period)
{
    if (!quota || !period || *quota == 0 || *period == 0) return 0;
    // Rounded up: 150000 over 100000 gives (150000 + 99999) / 100000 = 2 cores, capped at
    // UINT_MAX.
    return static_cast<unsigned>(std::min<uint64_t>((*quota + *period - 1) / *period, UINT_MAX));
}

unsigned V2Limit(const std::optional<std::string>& text)
{
    if (!text) return 0;
    std::string_view rest = *text;
    const auto quota = LeadingNumber(rest);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    return CoresFor(quota, LeadingNumber(rest));
}

unsigned V1Limit(const std::optional<std::string>& quotaText,
                 const std::optional<std::string>& periodText)
{
    if (!quotaText || !periodText) return 0;
    std::string_view quota = *quotaText, period = *periodText;
    return CoresFor(LeadingNumber(quota), LeadingNumber(period));
}

int32_t AffinityCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    // Falls back on the hardware count when the mask cannot be read, and never goes below 1.
    return int32_t(std::max(std::thread::hardware_concurrency(), 1u));
}

}  // namespace

unsigned CgroupCpuLimit(std::string_view procSelfCgroup, const FileReader& readFile)
{
    const auto cores =
        LowestCgroupLimit(procSelfCgroup, "cpu", [&](const std::string& folder, bool unified) {
            const unsigned limit = unified ? V2Limit(readFile(folder + "/cpu.max"))
                                           : V1Limit(readFile(folder + "/cpu.cfs_quota_us"),
                                                     readFile(folder + "/cpu.cfs_period_us"));
            // A zero is passed on as no limit, so it cannot become the lowest.
            return limit == 0 ? std::nullopt : std::optional<uint64_t>(limit);
        });
    return static_cast<unsigned>(cores.value_or(0));
}

int32_t UsableCores()
{
    const int32_t affinity = AffinityCores();
    const auto cgroups = ReadWholeFile("/proc/self/cgroup");
    const unsigned quota = cgroups ? CgroupCpuLimit(*cgroups, ReadWholeFile) : 0;
    // Affinity 8 with a quota of 2 gives 2; a quota of 0 leaves the affinity count.
    return quota == 0 ? affinity : int32_t(std::min<unsigned>(unsigned(affinity), quota));
}

}  // namespace draxl
