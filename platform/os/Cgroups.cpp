/*
 * Parses the lines of /proc/self/cgroup. For each cgroup that is v2 or carries the wanted v1
 * controller, it walks from the cgroup's folder up to the hierarchy root, asking limitAt at each
 * level. TakeLowest folds every answer into one minimum, and an absent answer never replaces a
 * present one. The result is the tightest limit set anywhere on any matching path.
 */
#include "platform/os/Cgroups.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace draxl {

namespace {

bool NamesController(std::string_view controllers, std::string_view name)
{
    while (!controllers.empty()) {
        const size_t comma = controllers.find(',');
        // Matches whole comma-separated names: "cpu,cpuacct" names "cpu", but "cpuacct" alone does
        // not.
        if (controllers.substr(0, comma) == name) return true;
        if (comma == std::string_view::npos) return false;
        controllers.remove_prefix(comma + 1);
    }
    return false;
}

void TakeLowest(std::optional<uint64_t>& lowest, std::optional<uint64_t> limit)
{
    if (limit && (!lowest || *limit < *lowest)) lowest = limit;
}

std::optional<uint64_t> LowestOnPath(const std::string& root, std::string path, bool unified,
                                     const CgroupLimitAt& limitAt)
{
    std::optional<uint64_t> lowest;
    while (true) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        // Path "/a/b" under root R asks R/a/b, then R/a, then R; an empty or "/" path asks R once.
        // Trailing slashes were trimmed so "/a/" matches "/a".
        TakeLowest(lowest, limitAt(path == "/" || path.empty() ? root : root + path, unified));
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos || path == "/") return lowest;
        // Cutting at a slash at index 0 keeps the "/", so the root is asked last rather than
        // skipped.
        path.erase(slash == 0 ? 1 : slash);
    }
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path)
{
    std::ifstream file(path);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Each line is "hierarchy:controllers:path"; v2's line is "0::path".
std::optional<uint64_t> LowestCgroupLimit(std::string_view procSelfCgroup,
                                          std::string_view v1Controller,
                                          const CgroupLimitAt& limitAt)
{
    std::optional<uint64_t> lowest;
    std::istringstream lines{std::string(procSelfCgroup)};
    for (std::string line; std::getline(lines, line);) {
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        // Lines with fewer than two colons are skipped; the path keeps any further colons.
        if (second == std::string::npos) continue;
        const std::string_view controllers =
            std::string_view(line).substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        // Hierarchy 0 with no controllers is the v2 line.
        if (line.compare(0, first, "0") == 0 && controllers.empty())
            TakeLowest(lowest, LowestOnPath("/sys/fs/cgroup", path, true, limitAt));
        else if (NamesController(controllers, v1Controller))
            TakeLowest(lowest, LowestOnPath("/sys/fs/cgroup/" + std::string(v1Controller), path,
                                            false, limitAt));
    }
    return lowest;
}

}  // namespace draxl
