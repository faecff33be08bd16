#include "FailingAllocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace draxl::test {

namespace {

constexpr int64_t kNoFailure = -1;

std::atomic<int64_t> requestsBeforeFailure{kNoFailure};
std::atomic<bool> failed{false};

bool ShouldFail()
{
    int64_t left = requestsBeforeFailure.load();
    while (left != kNoFailure) {
        if (requestsBeforeFailure.compare_exchange_weak(left, left == 0 ? kNoFailure : left - 1)) {
            if (left != 0) return false;
            failed = true;
            return true;
        }
    }
    return false;
}

}  // namespace

void FailAllocationAfter(int64_t skip)
{
    failed = false;
    requestsBeforeFailure = skip;
}

bool StopFailingAllocations()
{
    requestsBeforeFailure = kNoFailure;
    return failed.exchange(false);
}

bool CanFailAllocations()
{
    FailAllocationAfter(0);
    try {
        char* volatile probe = new char;  // volatile: the request must happen
        delete probe;
    } catch (const std::bad_alloc&) {
    }
    return StopFailingAllocations();
}

}  // namespace draxl::test

// Every form of plain and array new and delete goes through malloc and free,
// so that sanitizers see matching pairs. None is inlined: a memory checker that
// takes the place of these functions (valgrind) must see every call, or it
// pairs its own new with an inlined free.
[[gnu::noinline]] void* operator new(std::size_t size)
{
    if (draxl::test::ShouldFail()) throw std::bad_alloc();
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

[[gnu::noinline]] void* operator new[](std::size_t size)
{
    return ::operator new(size);
}

[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

[[gnu::noinline]] void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return ::operator new(size, tag);
}

[[gnu::noinline]] void operator delete(void* memory) noexcept
{
    std::free(memory);
}

[[gnu::noinline]] void operator delete[](void* memory) noexcept
{
    std::free(memory);
}

[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

[[gnu::noinline]] void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

[[gnu::noinline]] void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}

[[gnu::noinline]] void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
