/*
 * Counts the cores the process may run on, from its affinity mask when the system gives one.
 */
#include "platform/Cores.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace draxl {

int32_t UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    // hardware_concurrency may report 0, hence at least 1.
    return int32_t(std::max(std::thread::hardware_concurrency(), 1u));
}

}  // namespace draxl
