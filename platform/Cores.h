// How many cores this process may run on, for the work the library and the
// tool split across threads.
#pragma once

#include <cstdint>

namespace draxl {

// The cores of the process's affinity mask, at least 1.
int32_t UsableCores();

}  // namespace draxl
