// The command line where the process may start no thread (RLIMIT_NPROC, as
// an unprivileged user): every way of working on threads falls back to the
// calling thread and writes the same bytes.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <random>
#include <sstream>

#include "app/cli/CommandLine.h"
#include "app/tool/ToolTestFiles.h"
#include "support/PngBuilder.h"
#include "support/Unprivileged.h"

namespace draxl::test {
namespace {

namespace fs = std::filesystem;

// RGBA with soft noise and an alpha ramp: large enough that the optimiser
// cuts its stream into pieces, Bleed its rows into bands and the reader
// inflates ahead.
Bytes NoisyRgba(uint32_t size, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes scanlines;
    for (uint32_t y = 0; y < size; ++y) {
        scanlines.push_back(0);
        for (uint32_t x = 0; x < size; ++x) {
            for (int c = 0; c < 3; ++c) scanlines.push_back(uint8_t((x + y) / 4 + random() % 16));
            scanlines.push_back(uint8_t((x * 7 + y * 3 + random() % 32) % 256));
        }
    }
    return PngBuilder().Signature().Ihdr(size, size, 8, 6).Idat(scanlines, 1).Iend().Data();
}

int Run(const std::vector<std::string>& args, std::string& err)
{
    std::vector<std::string> arguments{"draxl"};
    arguments.insert(arguments.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    std::ostringstream out, errors;
    const int status = RunCommandLine(int(argv.size()), argv.data(), out, errors);
    err = errors.str();
    return status;
}

struct LimitCase {
    const char* name;
    std::vector<std::string> options;
    int inputs;
};

class ThreadLimit : public ::testing::TestWithParam<LimitCase> {
protected:
    void SetUp() override
    {
        // The child runs as "nobody" and writes its results here too.
        fs::create_directories(folder_ / "in");
        for (const char* sub : {"free", "limited"}) fs::create_directories(folder_ / sub);
        for (int i = 0; i < GetParam().inputs; ++i)
            WriteFile(Input(i), NoisyRgba(420 + 8 * uint32_t(i), unsigned(i)));
        for (const auto& entry : fs::recursive_directory_iterator(folder_.Path()))
            fs::permissions(entry.path(), fs::perms::all);
        fs::permissions(folder_.Path(), fs::perms::all);
    }

    std::string Input(int i) const { return folder_ / ("in/" + std::to_string(i) + ".png"); }

    std::vector<std::string> Arguments(const char* into) const
    {
        std::vector<std::string> args{"--threshold", "128"};
        args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
        args.insert(args.end(), {"-o", folder_ / into});
        for (int i = 0; i < GetParam().inputs; ++i) args.push_back(Input(i));
        return args;
    }

    TempFolder folder_;
};

TEST_P(ThreadLimit, WritesTheSameBytesOnTheCallingThreadAlone)
{
    std::string err;
    ASSERT_EQ(Run(Arguments("free"), err), 0) << err;
    const std::vector<std::string> limitedArgs = Arguments("limited");
    const auto failure = ErrorUnderLimit(RLIMIT_NPROC, 1, [&] {
        std::string childErr;
        if (Run(limitedArgs, childErr) != 0) throw std::runtime_error(childErr);
    });
    ASSERT_EQ(failure, std::nullopt);
    for (int i = 0; i < GetParam().inputs; ++i) {
        const std::string name = std::to_string(i) + ".png";
        EXPECT_EQ(ReadFile(folder_ / ("limited/" + name)), ReadFile(folder_ / ("free/" + name)))
            << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, ThreadLimit,
    ::testing::Values(LimitCase{"Optimize", {"--optimize"}, 1},
                      LimitCase{"Bleed", {"--bleed"}, 1},
                      LimitCase{"BatchOfFourWorkers", {"-j", "4", "--optimize"}, 4}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace draxl::test
