// The ceilings the system puts on the memory this process may use.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/os/Cgroups.h"

namespace draxl {

// UINT64_MAX where none holds.
struct MemoryFacts {
    uint64_t physical = UINT64_MAX;
    uint64_t cgroupLimit = UINT64_MAX;
    uint64_t addressSpaceLimit = UINT64_MAX;  // RLIMIT_AS
    uint64_t addressSpaceUsed = 0;            // mapped already, counted by RLIMIT_AS
    uint64_t dataLimit = UINT64_MAX;          // RLIMIT_DATA
};

// The lowest memory limit on the cgroups (v2, or v1's memory controller) that
// procSelfCgroup (the text of /proc/self/cgroup) names, and on their parents
// up to the root; UINT64_MAX without one.
uint64_t CgroupMemoryLimit(std::string_view procSelfCgroup, const FileReader& readFile);

// This process's ceilings, as the system reports them now.
MemoryFacts ReadMemoryFacts();

// The lowest of the ceilings, RLIMIT_AS counting only what is not mapped yet.
uint64_t LowestMemoryCeiling(const MemoryFacts& facts);

}  // namespace draxl
