// The command line under resource limits, in a child process: where it may
// start no thread (RLIMIT_NPROC, as an unprivileged user) every way of
// working on threads falls back to the calling thread and writes the same
// bytes; under a real RLIMIT_DATA --optimize writes a file at its limit and
// refuses one above it at once.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <random>
#include <sstream>

#include "app/cli/CommandLine.h"
#include "app/tool/MemoryBudget.h"
#include "app/tool/ToolTestFiles.h"
#include "support/PngBuilder.h"
#include "support/Sanitizers.h"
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

// Runs draxl with args; gives the status and what it wrote on stderr.
int RunDraxl(const std::vector<std::string>& args, std::string& err)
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
            WriteFile(Input(i), NoisyRgba(560 + 8 * uint32_t(i), unsigned(i)));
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
    ASSERT_EQ(RunDraxl(Arguments("free"), err), 0) << err;
    const std::vector<std::string> limitedArgs = Arguments("limited");
    const auto failure = ErrorUnderLimit(RLIMIT_NPROC, 1, [&] {
        std::string childErr;
        if (RunDraxl(limitedArgs, childErr) != 0) throw std::runtime_error(childErr);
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
    ::testing::Values(LimitCase{"Optimize", {"--optimize"}, 1}, LimitCase{"Bleed", {"--bleed"}, 1},
                      LimitCase{"BatchOfFourWorkers", {"-j", "4", "--optimize"}, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// The limit leaves room for the program and the optimiser's sample and a
// few MiB of planes, so that the files stay small.
constexpr uint64_t kDataLimit = uint64_t{208} << 20;

struct FormatCase {
    const char* name;
    uint8_t colorType;
    uint32_t samples;        // bytes a pixel in the file
    uint32_t planeBytesPer;  // bytes a pixel in the planes
};

// Noise, which compresses worst: the candidate streams and pieces are as
// large as they come.
Bytes NoiseImage(const FormatCase& format, uint32_t size)
{
    std::mt19937 random(7);
    Bytes scanlines;
    scanlines.reserve(size_t(size) * (size * format.samples + 1));
    for (uint32_t y = 0; y < size; ++y) {
        scanlines.push_back(0);
        for (uint32_t x = 0; x < size * format.samples; ++x) scanlines.push_back(uint8_t(random()));
    }
    PngBuilder builder;
    builder.Signature().Ihdr(size, size, 8, format.colorType);
    if (format.colorType == 3) {
        Bytes palette(768), alpha(256);
        for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(random());
        for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = uint8_t(i);
        builder.Chunk("PLTE", palette).Chunk("tRNS", alpha);
    }
    return builder.Idat(scanlines, 0).Iend().Data();
}

class OptimizeMemory : public ::testing::TestWithParam<FormatCase> {};

TEST_P(OptimizeMemory, AFileAtTheLimitIsWrittenAndOneAboveRefusedAtOnce)
{
    if (kUnderAddressSanitizer) GTEST_SKIP() << "AddressSanitizer's shadow memory needs no data limit";
    TempFolder folder;
    fs::permissions(folder.Path(), fs::perms::all);
    const FormatCase format = GetParam();
    const auto failure = ErrorUnderLimit(RLIMIT_DATA, kDataLimit, [&] {
        const uint64_t limit = PlaneLimitFor(ToolUsableMemory(), 1, SaveKind::Optimized);
        if (limit < (uint64_t{2} << 20)) throw std::runtime_error("no room for planes");
        // The largest square whose planes fit (rows of the colour plane are
        // padded to four bytes, so a little under).
        uint32_t size = 1;
        while (uint64_t(size + 1) * (size + 1) * format.planeBytesPer + 8 * (size + 1) <= limit)
            ++size;
        WriteFile(folder / "fits.png", NoiseImage(format, size));
        WriteFile(folder / "over.png", NoiseImage(format, size + 8));
        std::string err;
        if (RunDraxl(
                {"--threshold", "100", "--optimize", folder / "fits.png", folder / "fits-out.png"},
                err) != 0)
            throw std::runtime_error("at the limit: " + err);
        if (RunDraxl(
                {"--threshold", "100", "--optimize", folder / "over.png", folder / "over-out.png"},
                err) != 1 ||
            err.find("more than the limit of " + DescribeBytes(limit)) == std::string::npos)
            throw std::runtime_error("above the limit: " + err);
    });
    EXPECT_EQ(failure, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Formats, OptimizeMemory,
                         ::testing::Values(FormatCase{"Rgba", 6, 4, 4},
                                           FormatCase{"GreyAlpha", 4, 2, 2},
                                           FormatCase{"Indexed", 3, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace draxl::test
