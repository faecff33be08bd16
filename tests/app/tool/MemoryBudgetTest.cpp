// The memory the tool may use, from the process's ceilings, and how workers
// share it: each waits for memory the others hold, and what could never fit
// is refused at once.
#include "app/tool/MemoryBudget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "png/png.h"

namespace draxl {
namespace {

constexpr uint64_t kGiB = 1ull << 30;

// Every ceiling counts; the address space only for what is not mapped yet.
TEST(UsableMemory, IsTheLowestCeilingLessTheProgramsOwnNeeds)
{
    MemoryFacts facts;
    facts.physical = 24 * kGiB;
    const uint64_t reserve = 24 * kGiB - UsableMemory(facts);
    EXPECT_GT(reserve, 0u);
    EXPECT_LT(reserve, kGiB / 4);

    MemoryFacts cgroup = facts;
    cgroup.cgroupLimit = 2 * kGiB;
    EXPECT_EQ(UsableMemory(cgroup), 2 * kGiB - reserve);
    MemoryFacts data = facts;
    data.dataLimit = 3 * kGiB;
    EXPECT_EQ(UsableMemory(data), 3 * kGiB - reserve);
    MemoryFacts address = facts;
    address.addressSpaceLimit = 5 * kGiB;
    address.addressSpaceUsed = 1 * kGiB;
    EXPECT_EQ(UsableMemory(address), 4 * kGiB - reserve);
    address.addressSpaceUsed = 6 * kGiB;
    EXPECT_EQ(UsableMemory(address), 0u);
    MemoryFacts tiny = facts;
    tiny.cgroupLimit = reserve / 2;
    EXPECT_EQ(UsableMemory(tiny), 0u);
}

// Planes at the limit have a peak within usable memory; the window holds
// three images, so it allows smaller planes than a worker with one, and an
// optimised save's sample and compressors leave less for planes too.
TEST(PlaneLimitFor, PlanesAtTheLimitPeakWithinUsableMemory)
{
    for (const SaveKind save : {SaveKind::Plain, SaveKind::Optimized}) {
        for (const uint64_t usable :
             {uint64_t{0}, uint64_t{1} << 20, uint64_t{100} << 20, 3 * kGiB + 7, 24 * kGiB}) {
            for (const unsigned images : {1u, 3u}) {
                const uint64_t limit = PlaneLimitFor(usable, images, save);
                EXPECT_LE(JobPeakBytes(limit, images, save),
                          std::max(usable, JobPeakBytes(0, images, save)))
                    << usable << " " << images;
                if (usable >= kGiB) {
                    EXPECT_GT(JobPeakBytes(limit + 16, images, save), usable - 64);
                }
            }
            EXPECT_LE(PlaneLimitFor(usable, 3, save), PlaneLimitFor(usable, 1, save));
            EXPECT_LE(PlaneLimitFor(usable, 1, SaveKind::Optimized), PlaneLimitFor(usable, 1));
        }
    }
    // Planes, filtered rows and the compressed stream; the optimiser's
    // sample beside them.
    EXPECT_GE(JobPeakBytes(1000 << 20, 1), 3ull * (1000 << 20));
    EXPECT_GE(JobPeakBytes(1000 << 20, 1, SaveKind::Optimized),
              JobPeakBytes(1000 << 20, 1) + kOptimizeWorkingBytes);
}

TEST(MemoryBudget, RefusesAtOnceWhatCouldNeverFitNamingBothSizes)
{
    MemoryBudget budget(1000);
    try {
        budget.Reserve(1001);
        FAIL() << "reserved more than the budget";
    } catch (const EPNGSizeExceeds& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("1001 bytes"), std::string::npos) << message;
        EXPECT_NE(message.find("limit of 1000 bytes"), std::string::npos) << message;
    }
    EXPECT_EQ(budget.Reserved(), 0u);
    budget.Reserve(1000);  // alone, the whole budget is always granted
    EXPECT_FALSE(budget.TryReserve(1));
    budget.Release(1000);
    EXPECT_TRUE(budget.TryReserve(1));
}

TEST(MemoryBudget, AReservationWaitsUntilOthersRelease)
{
    MemoryBudget budget(100);
    budget.Reserve(70);
    std::atomic<bool> granted{false};
    std::jthread waiter([&] {
        budget.Reserve(50);
        granted = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(granted);
    budget.Release(70);
    waiter.join();
    EXPECT_TRUE(granted);
    EXPECT_EQ(budget.Reserved(), 50u);
}

// Two workers each keeping planes from their last file and each needing more
// than is left: each gives its kept memory back before it waits, so both go
// on, one after the other.
TEST(MemoryShare, GivesBackWhatItKeepsBeforeWaiting)
{
    MemoryBudget budget(100);
    MemoryShare first(budget), second(budget);
    first.Claim(45, [] {});
    second.Claim(45, [] {});
    first.Keep(45);
    second.Keep(45);
    std::atomic<int> released{0};
    std::jthread other([&] {
        second.Claim(60, [&] { ++released; });
        second.Keep(0);
    });
    first.Claim(60, [&] { ++released; });
    first.Keep(10);
    other.join();
    EXPECT_GE(released.load(), 1);
    EXPECT_EQ(second.Held(), 0u);
    EXPECT_EQ(budget.Reserved(), 10u);
    first.Claim(5, [] { FAIL() << "held enough already"; });
    EXPECT_EQ(first.Held(), 10u);
}

}  // namespace
}  // namespace draxl
