// Running pieces of work on threads: every piece once, progress on the
// calling thread, the first failure after every piece stopped, and the
// calling thread doing everything when no thread can be started.
#include "platform/os/RunPieces.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/Unprivileged.h"

namespace draxl {
namespace {

TEST(RunPieces, RunsEveryPieceOnceAndReportsEachOnTheCallingThread)
{
    for (const int32_t threads : {0, 1, 3, 64}) {
        std::vector<std::atomic<int>> runs(40);
        std::atomic<int> finished{0};
        const std::thread::id caller = std::this_thread::get_id();
        bool reportedElsewhere = false;
        RunPieces(
            int32_t(runs.size()), threads, [&](int32_t i) { ++runs[size_t(i)]; },
            [&] {
                ++finished;
                reportedElsewhere |= std::this_thread::get_id() != caller;
            });
        for (const auto& count : runs) EXPECT_EQ(count, 1) << threads;
        EXPECT_EQ(finished, 40) << threads;
        EXPECT_FALSE(reportedElsewhere) << threads;
    }
    RunPieces(0, 4, [](int32_t) { FAIL() << "no piece to run"; });
}

TEST(RunPieces, UsesAsManyThreadsAsAskedTheCallerAmongThem)
{
    std::mutex mutex;
    std::set<std::thread::id> seen;
    std::atomic<int> waiting{0};
    RunPieces(3, 3, [&](int32_t) {
        {
            std::lock_guard lock(mutex);
            seen.insert(std::this_thread::get_id());
        }
        // Each piece waits for the others, so that no thread takes two.
        ++waiting;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waiting < 3 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    });
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen.count(std::this_thread::get_id()));
}

// The failure comes out only once the slow piece beside it has stopped, and
// no piece starts after it.
TEST(RunPieces, ReportsTheFirstFailureAfterEveryPieceStopped)
{
    std::atomic<bool> slowDone{false};
    std::atomic<int> started{0};
    try {
        RunPieces(20, 2, [&](int32_t i) {
            ++started;
            if (i == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                slowDone = true;
                return;
            }
            throw std::runtime_error("piece " + std::to_string(i));
        });
        FAIL() << "the failure was lost";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "piece 1");
    }
    EXPECT_TRUE(slowDone);
    EXPECT_EQ(started, 2);
}

// A process that may start no thread (RLIMIT_NPROC, as an unprivileged user)
// still runs every piece, all on the calling thread.
TEST(RunPieces, TheCallingThreadTakesWhatNoThreadCould)
{
    const auto error = test::ErrorUnderLimit(RLIMIT_NPROC, 1, [] {
        try {
            std::thread([] {}).join();
            throw std::runtime_error("a thread started despite the limit");
        } catch (const std::system_error&) {
        }
        const std::thread::id caller = std::this_thread::get_id();
        int runs = 0;
        RunPieces(8, 8, [&](int32_t) {
            if (std::this_thread::get_id() != caller) throw std::runtime_error("ran elsewhere");
            ++runs;
        });
        if (runs != 8) throw std::runtime_error(std::to_string(runs) + " pieces ran");
        try {
            RunPieces(4, 4, [](int32_t i) {
                if (i == 2) throw std::invalid_argument("piece 2");
            });
            throw std::runtime_error("the failure was lost");
        } catch (const std::invalid_argument&) {
        }
    });
    EXPECT_EQ(error, std::nullopt);
}

}  // namespace
}  // namespace draxl
