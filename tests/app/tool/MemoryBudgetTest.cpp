// The memory the tool may use, from the process's ceilings, and how workers
// share it: each waits for memory the others hold, and what could never fit
// is refused at once.
#include "app/tool/MemoryBudget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "png/png.h"

namespace draxl {
namespace {

constexpr uint64_t kGiB = 1ull << 30;

struct CgroupCase {
    const char* name;
    const char* procSelfCgroup;
    std::map<std::string, std::string> files;
    uint64_t limit;
};

TEST(CgroupMemoryLimit, TakesTheLowestLimitOnTheProcesssCgroupAndItsParents)
{
    const CgroupCase cases[] = {
        {"v2 leaf",
         "0::/user.slice/app\n",
         {{"/sys/fs/cgroup/user.slice/app/memory.max", "4294967296\n"},
          {"/sys/fs/cgroup/user.slice/memory.max", "max\n"}},
         4 * kGiB},
        {"v2 parent",
         "0::/user.slice/app\n",
         {{"/sys/fs/cgroup/user.slice/app/memory.max", "max\n"},
          {"/sys/fs/cgroup/user.slice/memory.max", "1073741824\n"}},
         kGiB},
        {"v2 namespace root", "0::/\n", {{"/sys/fs/cgroup/memory.max", "536870912\n"}}, kGiB / 2},
        {"v2 none", "0::/a\n", {{"/sys/fs/cgroup/a/memory.max", "max\n"}}, UINT64_MAX},
        {"v1 memory",
         "12:pids:/x\n4:cpu,memory:/x\n",
         {{"/sys/fs/cgroup/memory/x/memory.limit_in_bytes", "2147483648\n"},
          {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"}},
         2 * kGiB},
        {"v1 without memory",
         "3:cpu:/x\n",
         {{"/sys/fs/cgroup/memory/x/memory.limit_in_bytes", "1024\n"}},
         UINT64_MAX},
        {"unreadable", "0::/gone\n", {}, UINT64_MAX},
        {"garbage", "nonsense\n", {}, UINT64_MAX},
    };
    for (const CgroupCase& c : cases) {
        const auto read = [&](const std::string& path) -> std::optional<std::string> {
            const auto found = c.files.find(path);
            if (found == c.files.end()) return std::nullopt;
            return found->second;
        };
        EXPECT_EQ(CgroupMemoryLimit(c.procSelfCgroup, read), c.limit) << c.name;
    }
}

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
// three images, so it allows smaller planes than a worker with one.
TEST(PlaneLimitFor, PlanesAtTheLimitPeakWithinUsableMemory)
{
    for (const uint64_t usable :
         {uint64_t{0}, uint64_t{1} << 20, uint64_t{100} << 20, 3 * kGiB + 7, 24 * kGiB}) {
        for (const unsigned images : {1u, 3u}) {
            const uint64_t limit = PlaneLimitFor(usable, images);
            EXPECT_LE(JobPeakBytes(limit, images), std::max(usable, JobPeakBytes(0, images)))
                << usable << " " << images;
            if (usable >= kGiB) {
                EXPECT_GT(JobPeakBytes(limit + 16, images), usable - 64);
            }
        }
        EXPECT_LE(PlaneLimitFor(usable, 3), PlaneLimitFor(usable, 1));
    }
    EXPECT_GE(JobPeakBytes(1000 << 20, 1), 3ull * (1000 << 20));  // planes, filtered, compressed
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
