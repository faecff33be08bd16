/*
 * Counts the cores the process may use: the CPUs of its affinity mask, lowered to a cgroup CPU
 * quota when one applies. The quota comes from parsing /proc/self/cgroup line by line, walking
 * each named cgroup folder and its parents, and reading v2's cpu.max or v1's quota and period
 * files; the smallest non-zero result in whole cores wins.
 */
#include "app/cli/Cores.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace draxl {

namespace {

// Reads a whole file as text; none when it cannot be opened.
std::optional<std::string> ReadText(const std::string& path)
{
    std::ifstream file(path);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The first number of text and where it ends; none for "max", "-1" or junk.
std::optional<uint64_t> LeadingNumber(std::string_view& text)
{
    uint64_t value = 0;
    // Parsing into an unsigned value rejects a leading minus sign, so the v1 quota -1 gives none,
    // like the word max.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end == text.data()) return std::nullopt;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return value;
}

// Whole cores for quota microseconds per period, rounded up; 0 for none.
unsigned CoresFor(std::optional<uint64_t> quota, std::optional<uint64_t> period)
{
    if (!quota || !period || *quota == 0 || *period == 0) return 0;
    // Rounded up, so a quota of 150000 over a period of 100000 gives 2 cores; capped to fit an
    // unsigned.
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

bool NamesCpuController(std::string_view controllers)
{
    while (!controllers.empty()) {
        const size_t comma = controllers.find(',');
        // Matches whole comma-separated names only, so cpu,cpuacct counts but cpuacct or cpuset
        // alone does not.
        if (controllers.substr(0, comma) == "cpu") return true;
        if (comma == std::string_view::npos) return false;
        controllers.remove_prefix(comma + 1);
    }
    return false;
}

// The lowest non-zero limit that limitAt gives for the cgroup folder at path
// under root and each of its parents: a parent's quota bounds its children.
template <typename LimitAt>
unsigned LowestOnPath(const std::string& root, std::string path, LimitAt limitAt)
{
    unsigned lowest = 0;
    while (true) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        const unsigned limit = limitAt(path == "/" || path.empty() ? root : root + path);
        if (limit != 0 && (lowest == 0 || limit < lowest)) lowest = limit;
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos || path == "/") return lowest;
        // Walking up trims the last component: /a/b queries root/a/b, then root/a, then root
        // itself, where the loop ends.
        path.erase(slash == 0 ? 1 : slash);
    }
}

unsigned AffinityCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Pid 0 asks for the calling thread's mask; when that call fails, the hardware count, at least
    // 1, is used instead.
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

unsigned CgroupCpuLimit(std::string_view procSelfCgroup, const FileReader& readFile)
{
    unsigned lowest = 0;
    const auto take = [&lowest](unsigned limit) {
        if (limit != 0 && (lowest == 0 || limit < lowest)) lowest = limit;
    };
    std::istringstream lines{std::string(procSelfCgroup)};
    for (std::string line; std::getline(lines, line);) {
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string_view controllers =
            std::string_view(line).substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        // A v2 line has hierarchy ID 0 and an empty controller list, as in 0::/user.slice.
        if (line.compare(0, first, "0") == 0 && controllers.empty())
            take(LowestOnPath("/sys/fs/cgroup", path, [&](const std::string& folder) {
                return V2Limit(readFile(folder + "/cpu.max"));
            }));
        else if (NamesCpuController(controllers))
            take(LowestOnPath("/sys/fs/cgroup/cpu", path, [&](const std::string& folder) {
                return V1Limit(readFile(folder + "/cpu.cfs_quota_us"),
                               readFile(folder + "/cpu.cfs_period_us"));
            }));
    }
    return lowest;
}

unsigned AvailableCores()
{
    const unsigned affinity = AffinityCores();
    const auto cgroups = ReadText("/proc/self/cgroup");
    const unsigned quota = cgroups ? CgroupCpuLimit(*cgroups, ReadText) : 0;
    // A quota of 0 means none applies, so the affinity count stands alone.
    return quota == 0 ? affinity : std::min(affinity, quota);
}

}  // namespace draxl
