/*
 * Holds at most one spare BleedScratch under a mutex: TakeScratch hands it out or makes an empty
 * one, and ReturnScratch keeps a returned set only when none waits or it holds more distance and
 * pixel capacity, freeing the other.
 */
#include "app/tool/bleed/KeptBuffers.h"

#include <mutex>

namespace draxl::bleed {

namespace {

std::mutex spareMutex;
std::unique_ptr<BleedScratch> spare;

}  // namespace

std::unique_ptr<BleedScratch> TakeScratch()
{
    {
        const std::lock_guard lock(spareMutex);
        if (spare) return std::move(spare);
    }
    return std::make_unique<BleedScratch>();
}

void ReturnScratch(std::unique_ptr<BleedScratch> scratch)
{
    const std::lock_guard lock(spareMutex);
    if (!spare || spare->distance.Capacity() + spare->pixels.Capacity() <
                      scratch->distance.Capacity() + scratch->pixels.Capacity())
        spare = std::move(scratch);
}

}  // namespace draxl::bleed
