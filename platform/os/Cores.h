// How many cores this process may really use, for the work the library and
// the tool split across threads: in a container or under taskset that is
// often fewer than the machine has.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/os/Cgroups.h"

namespace draxl {

// The CPU quota of the cgroups procSelfCgroup names (v2's cpu.max, v1's
// cpu.cfs_quota_us over cpu.cfs_period_us) and their parents, in whole cores
// rounded up; 0 where no quota holds.
unsigned CgroupCpuLimit(std::string_view procSelfCgroup, const FileReader& readFile);

// The cores of the process's affinity mask, fewer when a cgroup quota allows
// less; at least 1.
int32_t UsableCores();

}  // namespace draxl
