// Makes one chosen memory request of the test program fail, so that a test
// can walk an operation through a shortage at each of its requests in turn.
// Linking FailingAllocator.cpp replaces the program's operator new; until a
// failure is planned it allocates as usual.
#pragma once

#include <cstdint>

namespace draxl::test {

// The request after the next `skip` ones fails once with std::bad_alloc.
void FailAllocationAfter(int64_t skip);
// Plans no failure; true when the planned one happened.
bool StopFailingAllocations();
// False where a memory checker such as valgrind puts its own operator new in
// place of this one, so that no planned failure can happen.
bool CanFailAllocations();

}  // namespace draxl::test
