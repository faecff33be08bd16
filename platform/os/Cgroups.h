// The control groups a process belongs to, as /proc/self/cgroup lists them,
// and the limits they and their parents set (cgroup v2's one tree, or v1's
// tree of one controller).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace draxl {

// Reads a whole file; none when it cannot be read. Tests put their own in.
using FileReader = std::function<std::optional<std::string>(const std::string& path)>;
std::optional<std::string> ReadWholeFile(const std::string& path);

// The limit the cgroup at folder sets (unified: v2, otherwise v1); none where
// it sets none.
using CgroupLimitAt =
    std::function<std::optional<uint64_t>(const std::string& folder, bool unified)>;

// The lowest limit that limitAt finds on the cgroups procSelfCgroup names (v2,
// or v1's v1Controller) and on each of their parents up to the root: a
// parent's limit bounds its children too. None where none is set.
std::optional<uint64_t> LowestCgroupLimit(std::string_view procSelfCgroup,
                                          std::string_view v1Controller,
                                          const CgroupLimitAt& limitAt);

}  // namespace draxl
