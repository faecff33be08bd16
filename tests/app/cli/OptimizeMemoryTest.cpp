// --optimize within the memory the tool admits a file against: under a real
// RLIMIT_DATA a file whose planes are at the optimised save's limit is
// written, and one just above it is refused at once, naming both sizes.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <random>
#include <sstream>

#include "app/cli/CommandLine.h"
#include "app/tool/MemoryBudget.h"
#include "app/tool/ToolTestFiles.h"
#include "support/PngBuilder.h"
#include "support/Unprivileged.h"

namespace draxl::test {
namespace {

namespace fs = std::filesystem;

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

int Run(std::vector<std::string> args, std::string& err)
{
    std::vector<char*> argv;
    for (std::string& argument : args) argv.push_back(argument.data());
    std::ostringstream out, errors;
    const int status = RunCommandLine(int(argv.size()), argv.data(), out, errors);
    err = errors.str();
    return status;
}

class OptimizeMemory : public ::testing::TestWithParam<FormatCase> {};

TEST_P(OptimizeMemory, AFileAtTheLimitIsWrittenAndOneAboveRefusedAtOnce)
{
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
        if (Run({"draxl", "--threshold", "100", "--optimize", folder / "fits.png",
                 folder / "fits-out.png"},
                err) != 0)
            throw std::runtime_error("at the limit: " + err);
        if (Run({"draxl", "--threshold", "100", "--optimize", folder / "over.png",
                 folder / "over-out.png"},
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
