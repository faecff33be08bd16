// What the system tells of the cores and memory this process may use: the
// cgroup files of either version, read up the tree to the root.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/os/Cores.h"
#include "platform/os/MemoryFacts.h"

namespace draxl {
namespace {

// One gibibyte, 1073741824 bytes, so the limits below read as whole multiples: "4294967296" is 4 *
// kGiB and "536870912" is kGiB / 2.
constexpr uint64_t kGiB = 1ull << 30;

// The files of the cgroup tree a case names, as text.
using FakeFiles = std::map<std::string, std::string>;

// A path missing from the map reads as std::nullopt, the same as a file that cannot be read. The
// lambda holds files by reference, so the map must outlive every call; each call below uses the
// reader within the statement where the case's map lives.
FileReader Reader(const FakeFiles& files)
{
    return [&files](const std::string& path) -> std::optional<std::string> {
        const auto found = files.find(path);
        if (found == files.end()) return std::nullopt;
        return found->second;
    };
}

// procSelfCgroup is the process's own cgroup listing as text; limit is the expected result in
// bytes, UINT64_MAX where nothing limits the process.
struct CgroupCase {
    const char* name;
    const char* procSelfCgroup;
    FakeFiles files;
    uint64_t limit;
};

TEST(CgroupMemoryLimit, TakesTheLowestLimitOnTheProcesssCgroupAndItsParents)
{
    // "0::/path" lines lead to /sys/fs/cgroup/path, and v1 lines naming memory lead to
    // /sys/fs/cgroup/memory/path. "max" is no limit, and the walk takes the lowest value: in "v2
    // parent" the leaf's max loses to the parent's 1 GiB. In "v1 memory" the root's huge value
    // loses to the leaf's 2 GiB. In "v1 without memory" the limit file is ignored, because no line
    // names the memory controller.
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
        EXPECT_EQ(CgroupMemoryLimit(c.procSelfCgroup, Reader(c.files)), c.limit) << c.name;
    }
}

TEST(Cores, CgroupQuotaInWholeCores)
{
    struct Case {
        std::string procSelfCgroup;
        FakeFiles files;
        unsigned cores;
    };
    // cpu.max holds quota and period: 150000 / 100000 is 1.5 cores, rounded up to 2. In /a/b the
    // parent's 1 core beats the leaf's 4. A v1 quota of -1, "max", junk, and a line naming cpuset
    // without a period file all give 0, meaning no quota.
    const std::vector<Case> cases = {
        {"0::/\n", {}, 0},
        {"0::/job\n", {{"/sys/fs/cgroup/job/cpu.max", "max 100000\n"}}, 0},
        {"0::/job\n", {{"/sys/fs/cgroup/job/cpu.max", "150000 100000\n"}}, 2},
        {"0::/a/b\n",
         {{"/sys/fs/cgroup/a/b/cpu.max", "400000 100000\n"},
          {"/sys/fs/cgroup/a/cpu.max", "100000 100000\n"}},
         1},
        {"4:cpu,cpuacct:/box\n",
         {{"/sys/fs/cgroup/cpu/box/cpu.cfs_quota_us", "-1\n"},
          {"/sys/fs/cgroup/cpu/box/cpu.cfs_period_us", "100000\n"}},
         0},
        {"4:cpu,cpuacct:/box\n",
         {{"/sys/fs/cgroup/cpu/box/cpu.cfs_quota_us", "300000\n"},
          {"/sys/fs/cgroup/cpu/box/cpu.cfs_period_us", "100000\n"}},
         3},
        {"4:cpuset:/box\n", {{"/sys/fs/cgroup/cpu/box/cpu.cfs_quota_us", "100000\n"}}, 0},
        {"0::/job\n", {{"/sys/fs/cgroup/job/cpu.max", "junk\n"}}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CgroupCpuLimit(c.procSelfCgroup, Reader(c.files)), c.cores) << c.procSelfCgroup;
    }
    // On the real machine at least one core is usable, whatever the cgroups say.
    EXPECT_GE(UsableCores(), 1);
}

}  // namespace
}  // namespace draxl
