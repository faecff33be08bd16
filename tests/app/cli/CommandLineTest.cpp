// The command line: what each set of arguments prints, returns and writes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "app/cli/BatchReport.h"
#include "app/cli/CommandLine.h"
#include "app/tool/ImageFiles.h"
#include "app/tool/MemoryBudget.h"
#include "app/tool/ThresholdTool.h"
#include "app/tool/ToolTestFiles.h"

namespace draxl::test {
namespace {

namespace fs = std::filesystem;

// Arguments as written in a case, with "{dir}" standing for the test folder.
struct Invocation {
    // Owns the strings that `argv` points into, so `argv` is valid only while this Invocation
    // lives unmoved and uncopied.
    std::vector<std::string> arguments;
    std::vector<char*> argv;

    // Takes `args` by value so each one can be edited in place and moved in. `arguments[0]` is the
    // program name, so the count includes it as a real main would see it. Example: {"--threshold",
    // "1", "{dir}/a.png"} with folder "/tmp/x" gives an argc of 4 and an argv[3] of
    // "/tmp/x/a.png".
    Invocation(std::vector<std::string> args, const std::string& folder)
    {
        arguments.push_back("draxl");
        for (std::string& argument : args) {
            // Searches again from the start after every replacement, so every "{dir}" is replaced;
            // 5 is the length of "{dir}". With an empty folder, "{dir}/a.png" becomes "/a.png".
            for (size_t at; (at = argument.find("{dir}")) != std::string::npos;)
                argument.replace(at, 5, folder);
            arguments.push_back(std::move(argument));
        }
        // The pointers are taken only after the last push_back, because growing `arguments` can
        // move the strings and leave earlier data() pointers dangling.
        for (std::string& argument : arguments) argv.push_back(argument.data());
    }
    int Argc() const { return static_cast<int>(argv.size()); }
};

// The exit status and everything the command line wrote to each of its two streams.
struct Outcome {
    int status = 0;
    std::string out;
    std::string err;
};

// Runs the command line in this process, with string streams standing in for standard output and
// standard error, so a case can compare exactly what was printed; no child process is started.
Outcome RunDraxl(const std::vector<std::string>& args, const std::string& folder)
{
    Invocation invocation(args, folder);
    std::ostringstream out, err;
    const int status = RunCommandLine(invocation.Argc(), invocation.argv.data(), out, err);
    return {status, out.str(), err.str()};
}

// The file the tool's own functions make of input, as the window would save it.
Bytes ToolResult(const std::string& input, int32_t threshold, bool dropAlpha)
{
    // Builds the expected output with the same open, threshold and write functions, so each case
    // can check the command line's file byte for byte rather than pixel by pixel.
    TPNGObject source, working;
    OpenSourceImage(source, input);
    if (dropAlpha)
        ApplyThresholdOpaque(source, working, threshold);
    else
        ApplyThreshold(source, working, threshold);
    // The compression level is part of the bytes. A command-line result written at another level
    // would differ from this even with identical pixels, so the byte comparisons also pin the
    // level.
    working.DeflateLevel = 9;
    return WriteBytes(working);
}

// One file a case expects to exist afterwards, compared byte for byte with ToolResult(input,
// threshold, dropAlpha).
struct Written {
    std::string output;  // relative to the test folder
    std::string input;   // what it was made from
    int32_t threshold;
    bool dropAlpha;
};

struct CliCase {
    const char* name;
    std::vector<std::string> arguments;
    // The expected exit code: 0 when all went well, 1 when a file failed, and 2 for a usage error,
    // which the cases below show writes no file.
    int status;
    std::string outHas;  // empty: nothing on standard output
    std::string errHas;  // empty: nothing on standard error
    std::vector<Written> written;
    // Paths relative to the test folder that must not exist after the run, such as a result after
    // a failed read or a folder the tool must not create.
    std::vector<std::string> absent;
};

// gtest prints a parameter with this in failure messages; printing only the name keeps the whole
// argument and file lists out of each message.
void PrintTo(const CliCase& c, std::ostream* out)
{
    *out << c.name;
}

// gtest makes a new fixture for each case, so every case starts from its own folder holding the
// same inputs.
class CommandLine : public ::testing::TestWithParam<CliCase> {
protected:
    void SetUp() override
    {
        WriteFile(folder_ / "rgba.png", TwoPixelRgba());
        WriteFile(folder_ / "rgb.png", MakePng(2, 1, 8, 2, {0, 1, 2, 3, 4, 5, 6}));
        WriteFile(folder_ / "palette.png", PaletteWithTransparency());
        WriteFile(folder_ / "greyalpha16.png",
                  MakePng(2, 1, 16, 4, {0, 0x80, 0x11, 0x00, 0x20, 0xFF, 0x22, 0xFF, 0xFF}));
        // Five bytes of text, so the read fails at the signature.
        WriteFile(folder_ / "text.png", {'h', 'e', 'l', 'l', 'o'});
        // The BadCrc case expects reading this file to fail on a checksum mismatch.
        WriteFile(folder_ / "badcrc.png", PngBuilder()
                                              .Signature()
                                              .Ihdr(1, 1, 8, 6)
                                              .Chunk("IDAT", ZlibCompress({0, 1, 2, 3, 4}), true)
                                              .Iend()
                                              .Data());
        // A valid file that ends 20 bytes early. The Truncated case checks only the "cut.png: "
        // prefix, so any message about it passes.
        Bytes cut = TwoPixelRgba();
        cut.resize(cut.size() - 20);
        WriteFile(folder_ / "cut.png", cut);
        // A signature and an IEND chunk with no header or image data in between.
        WriteFile(folder_ / "noimage.png", PngBuilder().Signature().Iend().Data());
        // `out` is the target of the -o cases. `other` holds a second rgba.png, so two inputs
        // share one file name.
        fs::create_directories(folder_.Path() / "out");
        fs::create_directories(folder_.Path() / "other");
        WriteFile(folder_ / "other/rgba.png", TwoPixelRgba());
    }

    TempFolder folder_;
};

TEST_P(CommandLine, StatusMessagesAndFiles)
{
    const CliCase& c = GetParam();
    const Outcome outcome = RunDraxl(c.arguments, folder_.Path().string());
    EXPECT_EQ(outcome.status, c.status);
    // An empty expectation is strict: the stream must be exactly empty, not merely unchecked. A
    // non-empty one only needs to appear somewhere in the stream.
    if (c.outHas.empty())
        EXPECT_EQ(outcome.out, "");
    else
        EXPECT_NE(outcome.out.find(c.outHas), std::string::npos) << outcome.out;
    if (c.errHas.empty())
        EXPECT_EQ(outcome.err, "");
    else
        EXPECT_NE(outcome.err.find(c.errHas), std::string::npos) << outcome.err;
    // Each written file must equal what the tool's own functions make of its input with the same
    // threshold and alpha choice.
    for (const Written& file : c.written)
        EXPECT_EQ(ReadFile(folder_ / file.output),
                  ToolResult(folder_ / file.input, file.threshold, file.dropAlpha))
            << file.output;
    for (const std::string& file : c.absent)
        EXPECT_FALSE(fs::exists(folder_.Path() / file)) << file;
}

// The hint that the ThresholdNegative case looks for on standard error.
const std::string kTryHelp = "Try 'draxl --help'";

// The lambda names each generated test after its case, so the names must be unique and gtest-valid
// identifiers. Several cases check that the error happens before anything is written: usage errors
// list `result.png` as absent, and OutputNotWritable checks that the missing "nowhere" folder is
// not created to make room for the file.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        CliCase{"Help", {"--help"}, 0, "Usage: draxl", "", {}, {}},
        CliCase{"ShortHelpWinsOverOtherArguments", {"x.png", "-h"}, 0, "--drop-alpha", "", {}, {}},
        CliCase{"KeepsAlpha",
                {"--threshold", "128", "{dir}/rgba.png", "{dir}/result.png"},
                0,
                "",
                "",
                {{"result.png", "rgba.png", 128, false}},
                {}},
        CliCase{"DropsAlpha",
                {"--drop-alpha", "--threshold=200", "{dir}/rgba.png", "{dir}/result.png"},
                0,
                "",
                "",
                {{"result.png", "rgba.png", 200, true}},
                {}},
        CliCase{"NoAlphaIsWrittenWithANote",
                {"--threshold", "255", "{dir}/rgb.png", "{dir}/result.png"},
                0,
                "",
                "rgb.png: has no alpha channel",
                {{"result.png", "rgb.png", 255, false}},
                {}},
        CliCase{
            "PaletteEntriesAndSixteenBitSamples",
            {"-o", "{dir}/out", "--threshold", "100", "{dir}/palette.png", "{dir}/greyalpha16.png"},
            0,
            "",
            "draxl: 2 written, 0 unchanged, 0 failed\n",
            {{"out/palette.png", "palette.png", 100, false},
             {"out/greyalpha16.png", "greyalpha16.png", 100, false}},
            {}},
        CliCase{"PaletteEntriesAndSixteenBitSamplesWithoutAlpha",
                {"-o", "{dir}/out", "--drop-alpha", "--threshold", "100", "{dir}/palette.png",
                 "{dir}/greyalpha16.png"},
                0,
                "",
                "draxl: 2 written, 0 unchanged, 0 failed\n",
                {{"out/palette.png", "palette.png", 100, true},
                 {"out/greyalpha16.png", "greyalpha16.png", 100, true}},
                {}},
        CliCase{"MissingFile",
                {"--threshold", "1", "{dir}/missing.png", "{dir}/result.png"},
                1,
                "",
                "missing.png: Cannot open file",
                {},
                {"result.png"}},
        CliCase{"NotAPng",
                {"--threshold", "1", "{dir}/text.png", "{dir}/result.png"},
                1,
                "",
                "text.png: not a PNG file (" + MessageText(PngMessage::InvalidFileHeader) + ")\n",
                {},
                {"result.png"}},
        CliCase{"BadCrc",
                {"--threshold", "1", "{dir}/badcrc.png", "{dir}/result.png"},
                1,
                "",
                "badcrc.png: damaged: a check sum does not match (" +
                    MessageText(PngMessage::InvalidCRC) + ")\n",
                {},
                {"result.png"}},
        CliCase{"Truncated",
                {"--threshold", "1", "{dir}/cut.png", "{dir}/result.png"},
                1,
                "",
                "cut.png: ",
                {},
                {"result.png"}},
        CliCase{"NoImage",
                {"--threshold", "1", "{dir}/noimage.png", "{dir}/result.png"},
                1,
                "",
                "noimage.png: ",
                {},
                {"result.png"}},
        CliCase{"OutputNotWritable",
                {"--threshold", "1", "{dir}/rgba.png", "{dir}/nowhere/result.png"},
                1,
                "",
                "Cannot create file",
                {},
                {"nowhere"}},
        CliCase{"ThresholdTooLarge",
                {"--threshold", "256", "{dir}/rgba.png", "{dir}/result.png"},
                2,
                "",
                "from 0 to 255, not \"256\"",
                {},
                {"result.png"}},
        CliCase{"ThresholdNegative",
                {"--threshold", "-1", "{dir}/rgba.png", "{dir}/result.png"},
                2,
                "",
                kTryHelp,
                {},
                {"result.png"}},
        CliCase{"ThresholdNotANumber",
                {"--threshold=12x", "{dir}/rgba.png", "{dir}/result.png"},
                2,
                "",
                "not \"12x\"",
                {},
                {"result.png"}},
        CliCase{"ThresholdWithoutValue",
                {"{dir}/rgba.png", "--threshold"},
                2,
                "",
                "needs a value",
                {},
                {}},
        CliCase{"ThresholdMissing",
                {"{dir}/rgba.png", "{dir}/result.png", "--drop-alpha"},
                2,
                "",
                "--threshold N is missing",
                {},
                {"result.png"}},
        CliCase{"OneFileName",
                {"--threshold", "1", "{dir}/rgba.png"},
                2,
                "",
                "got 1 file names",
                {},
                {}},
        CliCase{"ThreeFileNames",
                {"--threshold", "1", "{dir}/rgba.png", "{dir}/rgb.png", "{dir}/result.png"},
                2,
                "",
                "got 3 file names",
                {},
                {"result.png"}},
        CliCase{"UnknownOption",
                {"--threshold", "1", "--fast", "{dir}/rgba.png", "{dir}/result.png"},
                2,
                "",
                "unknown option --fast",
                {},
                {"result.png"}},
        CliCase{"MistypedOptionShowsTheUsage",
                {"--thresold", "5", "{dir}/rgba.png", "{dir}/result.png"},
                2,
                "",
                "draxl: unknown option --thresold\nUsage: draxl [FILE]\n",
                {},
                {"result.png"}},
        CliCase{"FolderProcessesTheOthersWhenOneFails",
                {"-o", "{dir}/out", "--threshold", "100", "{dir}/rgba.png", "{dir}/text.png",
                 "{dir}/rgb.png", "{dir}/missing.png"},
                1,
                "",
                "text.png: not a PNG file (" + MessageText(PngMessage::InvalidFileHeader) + ")\n",
                {{"out/rgba.png", "rgba.png", 100, false}, {"out/rgb.png", "rgb.png", 100, false}},
                {"out/text.png", "out/missing.png"}},
        CliCase{"FolderOfOneFile",
                {"--drop-alpha", "--threshold", "9", "-o", "{dir}/out", "{dir}/rgba.png"},
                0,
                "",
                "",
                {{"out/rgba.png", "rgba.png", 9, true}},
                {}},
        CliCase{"FolderWithTwoInputsOfOneName",
                {"--threshold", "1", "-o", "{dir}/out", "{dir}/rgba.png", "{dir}/other/rgba.png"},
                2,
                "",
                "both be written",
                {},
                {"out/rgba.png"}},
        CliCase{"FolderWithoutInputs",
                {"--threshold", "1", "-o", "{dir}/out"},
                2,
                "",
                "at least one input",
                {},
                {}},
        CliCase{"MissingFolder",
                {"--threshold", "1", "-o", "{dir}/none", "{dir}/rgba.png"},
                1,
                "",
                "/none: no such folder",
                {},
                {"none"}},
        CliCase{"EmptyOutputName",
                {"--threshold", "5", "{dir}/rgba.png", ""},
                2,
                "",
                "draxl: an empty file name was given",
                {},
                {}},
        CliCase{"EmptyInputName",
                {"--threshold", "5", "", "{dir}/result.png"},
                2,
                "",
                "an empty file name",
                {},
                {"result.png"}},
        CliCase{"EmptyNameFromStdin",
                {"--threshold", "5", "-", ""},
                2,
                "",
                "an empty file name",
                {},
                {}},
        CliCase{"EmptyNameInPlace",
                {"--threshold", "5", "--in-place", "{dir}/rgba.png", ""},
                2,
                "",
                "an empty file name",
                {},
                {}},
        CliCase{"EmptyNameIntoAFolder",
                {"--threshold", "5", "-o", "{dir}/out", ""},
                2,
                "",
                "an empty file name",
                {},
                {}},
        CliCase{"EmptyFolderName",
                {"--threshold", "5", "-o", "", "{dir}/rgba.png"},
                2,
                "",
                "draxl: -o needs a folder name, not an empty one",
                {},
                {}},
        CliCase{"OutputIsAFile",
                {"--threshold", "1", "-o", "{dir}/rgb.png", "{dir}/rgba.png"},
                1,
                "",
                "/rgb.png: not a folder (to write one file: draxl --threshold N IN.png OUT.png)",
                {},
                {}}),
    [](const auto& info) { return std::string(info.param.name); });

// True when `part` occurs as one contiguous run in `file`. Used with a whole chunk's bytes, it
// tells whether the chunk was copied unchanged.
bool Holds(const Bytes& file, const Bytes& part)
{
    return std::search(file.begin(), file.end(), part.begin(), part.end()) != file.end();
}

// A private chunk that is not safe to copy describes the pixels it came with:
// a result with other pixels or another header goes without it, and says so.
TEST(CommandLineChunks, AChangedImageDropsWhatDescribesTheOldOne)
{
    // Built without a signature, so each holds just one chunk's bytes; they can be inserted raw
    // and then searched for in the result. By PNG naming rules, the case of the last letter marks
    // a chunk as safe to copy: the uppercase T makes prVT unsafe and the lowercase b makes grAb
    // safe, which is why grAb must survive every case.
    const Bytes prVT = PngBuilder().Chunk("prVT", {1, 2, 3}).Data();
    const Bytes grAb = PngBuilder().Chunk("grAb", {4, 5}).Data();
    const auto file = [&](uint8_t interlace) {
        // Interlaced, each pixel is a pass of its own.
        const Bytes scanlines = interlace == 1 ? Bytes{0, 10, 20, 30, 50, 0, 40, 50, 60, 200}
                                               : Bytes{0, 10, 20, 30, 50, 40, 50, 60, 200};
        return PngBuilder()
            .Signature()
            .Ihdr(2, 1, 8, 6, interlace)
            .Raw(prVT)
            .Idat(scanlines)
            .Raw(grAb)
            .Iend()
            .Data();
    };
    // `dropped` says whether prVT must be missing from the result and its removal reported on
    // standard error.
    struct Case {
        std::vector<std::string> arguments;
        uint8_t interlace;
        bool dropped;
    };
    // The last two cases share the same options and differ only in interlacing. Only the
    // interlaced input changes when interlacing is removed, so only there is prVT dropped.
    const std::vector<Case> cases = {
        {{"--threshold", "128"}, 0, true},
        {{"--threshold", "0"}, 0, false},
        {{"--threshold", "50", "--optimize"}, 0, false},
        {{"--threshold", "0", "--drop-alpha"}, 0, true},
        {{"--threshold", "0", "--optimize", "--no-interlace"}, 1, true},
        {{"--threshold", "0", "--optimize", "--no-interlace"}, 0, false},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, so an out.png left by an earlier case cannot satisfy a
        // later one.
        TempFolder folder;
        WriteFile(folder / "in.png", file(c.interlace));
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"{dir}/in.png", "{dir}/out.png"});
        const Outcome outcome = RunDraxl(arguments, folder.Path().string());
        const std::string label = ::testing::PrintToString(c.arguments);
        EXPECT_EQ(outcome.status, 0) << label;
        // The whole of standard error is compared, so a kept chunk must produce no message at all.
        EXPECT_EQ(outcome.err, c.dropped ? "draxl: " + (folder / "in.png") +
                                               ": dropped chunk prVT, which describes the image "
                                               "before the change\n"
                                         : "")
            << label;
        const Bytes written = ReadFile(folder / "out.png");
        // prVT follows the case's expectation, while the safe-to-copy grAb is kept in every case.
        EXPECT_EQ(Holds(written, prVT), !c.dropped) << label;
        EXPECT_TRUE(Holds(written, grAb)) << label;
    }
}

TEST(CommandLineLimit, AFileClaimingTooMuchMemoryFailsWithItsSize)
{
    // Runs only where the planes HugeClaimingFile asks for exceed the limit this machine's usable
    // memory allows for a single image; elsewhere the claim would be accepted and the test would
    // mean nothing.
    if (PlaneLimitFor(ToolUsableMemory(), 1) >= kHugeClaimPlaneBytes)
        GTEST_SKIP() << "the planes fit this machine";
    TempFolder folder;
    WriteFile(folder / "huge.png", HugeClaimingFile());
    const Outcome outcome =
        RunDraxl({"--threshold", "1", "{dir}/huge.png", "{dir}/out.png"}, folder.Path().string());
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("huge.png: " + MessageText(PngMessage::PlaneLimitExceeded)),
              std::string::npos)
        << outcome.err;
    // The refusal must come before the output is created, so no partial file is left.
    EXPECT_FALSE(fs::exists(folder / "out.png"));
}

// A service bounds the work per file: a larger image fails, the others go on.
TEST(CommandLineLimit, MaxPixelsRefusesLargerImagesAndGoesOn)
{
    TempFolder folder;
    fs::create_directories(folder / "out");
    WriteFile(folder / "two.png", TwoPixelRgba());
    // Header only, with no image data: 65535 × 65535 = 4294836225 pixels is over a limit of 2, so
    // the file is refused from its header alone.
    WriteFile(folder / "many.png", PngBuilder().Signature().Ihdr(65535, 65535, 1, 0).Iend().Data());
    const Outcome outcome = RunDraxl({"--max-pixels", "2", "--threshold", "100", "-o", "{dir}/out",
                                      "{dir}/many.png", "{dir}/two.png"},
                                     folder.Path().string());
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("many.png: The image has 65535 x 65535 = 4294836225 pixels, more "
                               "than the limit of 2.\n"),
              std::string::npos)
        << outcome.err;
    // The summary counts the refused file as failed, while the small file is still processed into
    // the folder.
    EXPECT_NE(outcome.err.find("1 written, 0 unchanged, 1 failed"), std::string::npos);
    EXPECT_EQ(ReadFile(folder / "out/two.png"), ToolResult(folder / "two.png", 100, false));
    EXPECT_FALSE(fs::exists(folder / "out/many.png"));
    // Zero, a negative number, exponent notation and an empty string are all refused as usage
    // errors with status 2.
    for (const char* bad : {"0", "-1", "1e6", ""}) {
        const Outcome refused = RunDraxl(
            {"--max-pixels", bad, "--threshold", "100", "{dir}/two.png", "{dir}/out/two.png"},
            folder.Path().string());
        EXPECT_EQ(refused.status, 2) << bad;
        EXPECT_NE(refused.err.find("--max-pixels must be a whole number"), std::string::npos)
            << refused.err;
    }
}

// Bleed's buffers count against the limit: planes that fit a worker that
// blackens are refused, for their size, to one that bleeds.
TEST(CommandLineLimit, BleedingCountsItsBuffers)
{
    const uint64_t usable = ToolUsableMemory();
    // The midpoint lies between the plane limit for one image and the limit when kBleedImages more
    // buffers are counted, so a file of that size is refused only when bleeding. With example
    // limits of 800 and 400 MB, `planes` would be 600 MB.
    const uint64_t planes =
        (PlaneLimitFor(usable, 1) + PlaneLimitFor(usable, 1 + kBleedImages)) / 2;
    // Four bytes per pixel, one for each of the three colours and alpha.
    const uint64_t pixels = planes / 4;  // 8-bit RGBA: colour and alpha
    // The width is fixed at 65535, so the height is `pixels / 65535` and must lie from 1 to 65535.
    // Example: 150,000,000 pixels gives a height of 2288.
    if (pixels / 65535 < 1 || pixels / 65535 > 65535) GTEST_SKIP() << "no such image fits";
    TempFolder folder;
    // Header only: any refusal must come from the size the header claims, before pixel data is
    // read.
    WriteFile(folder / "big.png",
              PngBuilder().Signature().Ihdr(65535, int32_t(pixels / 65535), 8, 6).Iend().Data());
    const std::string refused = "big.png: " + MessageText(PngMessage::PlaneLimitExceeded);
    const Outcome bleeding = RunDraxl(
        {"--threshold", "1", "--bleed", "{dir}/big.png", "{dir}/out.png"}, folder.Path().string());
    EXPECT_EQ(bleeding.status, 1);
    EXPECT_NE(bleeding.err.find(refused), std::string::npos) << bleeding.err;
    const Outcome blackening =
        RunDraxl({"--threshold", "1", "{dir}/big.png", "{dir}/out.png"}, folder.Path().string());
    // This run has no image data and may fail for that reason; it only must not fail for the plane
    // limit.
    EXPECT_EQ(blackening.err.find(refused), std::string::npos) << blackening.err;
}

// With no room for a thread's stack no worker thread can start: the batch
// still ends with a "draxl:" line per failure and status 1, never an abort.
TEST(CommandLineThreads, ABatchWithoutThreadsReportsInsteadOfAborting)
{
    // With a single hardware thread, the batch needs no worker thread, so there would be nothing
    // to starve.
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one worker needs no thread";
    TempFolder folder;
    fs::create_directory(folder / "out");
    for (const char* name : {"a.png", "b.png"}) WriteFile(folder / name, TwoPixelRgba());
    // The address-space limit is set in a forked child, so the gtest process itself keeps its
    // memory.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves only through _exit, which skips exit handlers and stdio flushing, so it
    // neither runs the remaining tests nor flushes buffers duplicated from the parent.
    if (child == 0) {
        // A few MiB over what is mapped: less than one thread stack.
        std::ifstream statm("/proc/self/statm");
        uint64_t mappedPages = 0;
        // On Linux, the first field of /proc/self/statm is the total size of the process in pages.
        statm >> mappedPages;
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        const uint64_t mapped = mappedPages * ::sysconf(_SC_PAGESIZE);
        // Example: with 200 MiB mapped, the limit becomes 204 MiB.
        limit.rlim_cur = mapped + (4 << 20);
        // Exit code 100 marks a child that could not set the limit, which the parent reports
        // separately from a test failure.
        if (mapped == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(100);
        const Outcome outcome =
            RunDraxl({"--threshold", "1", "-o", "{dir}/out", "{dir}/a.png", "{dir}/b.png"},
                     folder.Path().string());
        // True only if something was reported and every line of it starts with "draxl: ".
        bool reported = !outcome.err.empty();
        std::istringstream lines(outcome.err);
        for (std::string line; std::getline(lines, line);)
            reported = reported && line.rfind("draxl: ", 0) == 0;
        ::_exit(outcome.status == 0 ? 0 : (reported ? outcome.status : 50 + outcome.status));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // An abort or a crash ends the child by a signal rather than by _exit, and fails here.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_NE(WEXITSTATUS(status), 100) << "could not limit the address space";
    EXPECT_LE(WEXITSTATUS(status), 1);
}

// An animation's note counts every frame; a still image gets none.
TEST(CommandLineAnimation, NotesTheHiddenPixelsOfEveryFrame)
{
    TempFolder folder;
    const Bytes frame = {0, 9, 9, 9, 0, 9, 9, 9, 255};  // 2x1 RGBA: one hidden pixel
    WriteFile(folder / "moving.png", PngBuilder()
                                         .Signature()
                                         .Ihdr(2, 1, 8, 6)
                                         .Actl(2)
                                         .Fctl({.sequence = 0, .width = 2})
                                         .Idat(frame)
                                         .Fctl({.sequence = 1, .width = 2})
                                         .Fdat(2, frame)
                                         .Iend()
                                         .Data());
    // The same pixels as a still image, without the animation chunks.
    WriteFile(folder / "still.png", MakePng(2, 1, 8, 6, frame));
    for (const char* name : {"moving", "still"}) {
        const Outcome outcome =
            RunDraxl({"--threshold", "128", "{dir}/" + std::string(name) + ".png", "{dir}/out.png"},
                     folder.Path().string());
        EXPECT_EQ(outcome.status, 0);
        // 4 pixels are two frames of 2; 2 hidden is one per frame.
        EXPECT_EQ(outcome.err,
                  name == std::string("moving")
                      ? "draxl: " + folder / "moving.png" + ": 2 of 4 pixels hidden in 2 frames\n"
                      : "");
    }
}

TEST(CommandLineVersion, PrintsTheVersion)
{
    // No "{dir}" appears, so the folder is left empty.
    const Outcome outcome = RunDraxl({"--version"}, "");
    EXPECT_EQ(outcome.status, 0);
    // The whole of standard output must be the name and three dot-separated numbers followed by
    // one newline.
    EXPECT_TRUE(std::regex_match(outcome.out, std::regex("draxl [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << outcome.out;
}

// The window takes Qt's own options and one file; everything else is the
// command line's, which follows it or refuses it as a usage error.
TEST(CommandLineChoice, OnlyWhatTheWindowTakesOpensIt)
{
    // `true` means the command line handles the arguments. No arguments, a single file, or Qt's
    // options with their values (in "-x" or "--x" form) before one file all open the window, and
    // so does "--" before a single name. Two files, "-", an unknown single-dash option, or
    // -platform without a separate value go to the command line, which then runs them or refuses
    // them.
    const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
        {{}, false},
        {{"picture.png"}, false},
        {{"-platform", "offscreen", "picture.png"}, false},
        {{"--platform", "offscreen", "-reverse", "--style=fusion", "-style", "fusion"}, false},
        {{"-display", ":1", "-geometry", "800x600", "-qmljsdebugger=port:1"}, false},
        {{"--", "-dash.png"}, false},
        {{"--threshold", "1", "a.png", "b.png"}, true},
        {{"--threshold=1", "a.png", "b.png"}, true},
        {{"a.png", "--drop-alpha"}, true},
        {{"-o", "dir", "a.png"}, true},
        {{"-h"}, true},
        {{"--help"}, true},
        {{"--version"}, true},
        {{"--thresold", "5", "a.png", "b.png"}, true},
        {{"a.png", "b.png"}, true},
        {{"--", "a.png", "b.png"}, true},
        {{"-"}, true},
        {{"-platform"}, true},
        {{"-platform=offscreen"}, true},
        {{"-bogus"}, true},
    };
    for (const auto& [args, wanted] : cases) {
        // No "{dir}" appears, so the folder is left empty.
        Invocation invocation(args, "");
        EXPECT_EQ(WantsCommandLine(invocation.Argc(), invocation.argv.data()), wanted)
            << ::testing::PrintToString(args);
    }
}

// The environment of a display case: name=value pairs.
const std::vector<std::pair<std::string, std::string>>* currentEnvironment = nullptr;

// Reads whichever case the loop last stored in currentEnvironment, so that must be set before each
// call. A name not in the list gives nullptr, as an unset variable would.
const char* LookUp(const char* name)
{
    for (const auto& [key, value] : *currentEnvironment)
        if (key == name) return value.c_str();
    return nullptr;
}

TEST(CommandLineChoice, TheWindowLacksADisplayAsQtWouldFindIt)
{
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::pair<std::string, std::string>> environment;
        bool lacks;
    };
    // These cases show that a -platform argument overrides QT_QPA_PLATFORM in either direction.
    // They also show that a semicolon list counts as lacking a display only when none of its
    // entries works without one: "wayland;xcb" lacks one, while "wayland;vnc" does not.
    const std::vector<Case> cases = {
        {{}, {}, true},
        {{"picture.png"}, {{"DISPLAY", ""}, {"HOME", "/root"}}, true},
        {{}, {{"DISPLAY", ":0"}}, false},
        {{}, {{"WAYLAND_DISPLAY", "wayland-0"}}, false},
        {{"-display", ":1"}, {}, false},
        {{}, {{"QT_QPA_PLATFORM", "offscreen"}}, false},
        {{}, {{"QT_QPA_PLATFORM", "xcb"}}, true},
        {{}, {{"QT_QPA_PLATFORM", "wayland;xcb:nograb"}}, true},
        {{}, {{"QT_QPA_PLATFORM", "wayland;vnc:size=800x600"}}, false},
        {{"-platform", "minimal"}, {{"QT_QPA_PLATFORM", "xcb"}}, false},
        {{"-platform", "xcb"}, {{"QT_QPA_PLATFORM", "offscreen"}}, true},
        {{"--thresold", "5"}, {}, false},  // the command line's, not the window's
    };
    for (const Case& c : cases) {
        // Points LookUp at this case's pairs before the call that uses them.
        currentEnvironment = &c.environment;
        Invocation invocation(c.arguments, "");
        EXPECT_EQ(WindowLacksDisplay(invocation.Argc(), invocation.argv.data(), LookUp), c.lacks)
            << ::testing::PrintToString(c.arguments) << " "
            << ::testing::PrintToString(c.environment);
    }
}

// Fails the first write it is given, as a stderr that is briefly full would.
class FailingOnceBuffer : public std::stringbuf {
protected:
    // Returning 0 tells the stream that nothing was written, which makes the ostream mark itself
    // bad. Unless that state is cleared, every later write through the same stream would be
    // dropped. Each later call writes normally.
    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        if (failed_) return std::stringbuf::xsputn(text, count);
        failed_ = true;
        return 0;
    }

private:
    bool failed_ = false;
};

TEST(BatchReportMessages, AFailedWriteDoesNotSilenceTheNextOnes)
{
    FailingOnceBuffer buffer;
    std::ostream err(&buffer);
    BatchReport report(err, false, 2);
    // This first message is lost in the buffer.
    report.Failure("a.png", "lost");
    report.Failure("b.png", "shown");
    // Only the second message arrives, so the report's next write must still reach the buffer
    // after the failed one.
    EXPECT_EQ(buffer.str(), "draxl: b.png: shown\n");
    // A failure counts even when its message could not be written.
    EXPECT_TRUE(report.HadFailure());
}

}  // namespace
}  // namespace draxl::test
