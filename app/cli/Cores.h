// How many images a batch works on at once by default: as many as the cores
// the process may really use, which in a container or under taskset is often
// fewer than the machine has.
#pragma once

#include <string_view>

#include "app/tool/Cgroups.h"

namespace draxl {

// The CPU quota of the cgroups procSelfCgroup names (v2's cpu.max, v1's
// cpu.cfs_quota_us over cpu.cfs_period_us) and their parents, in whole cores
// rounded up; 0 where no quota holds.
unsigned CgroupCpuLimit(std::string_view procSelfCgroup, const FileReader& readFile);

// The cores of the affinity mask, fewer when a cgroup quota allows less;
// at least 1.
unsigned AvailableCores();

}  // namespace draxl
