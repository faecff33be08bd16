// Batches on the command line: standard streams, folders, in-place results,
// workers, quiet runs and the summary, and the clean-up options.
#include <gtest/gtest.h>

#include <sstream>

#include "app/cli/CommandLine.h"
#include "app/tool/AlphaCleanup.h"
#include "app/tool/ImageFiles.h"
#include "app/tool/OptimizedSave.h"
#include "app/tool/ThresholdTool.h"
#include "app/tool/ToolTestFiles.h"

// Each case names only the fields it needs; the others keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace draxl::test {
namespace {

namespace fs = std::filesystem;

// A result the case expects: output ("-" for standard output) made from the
// pristine file input with the given clean-up.
struct Expected {
    // Cases fill these in order by position, such as {output, input, cleanup, dropAlpha,
    // threshold, optimize}, so reordering the fields changes what those cases mean.
    std::string output;
    // A path under folder_, normally in src/. The expected bytes come from this pristine copy,
    // even when the run replaced a file in tree/.
    std::string input;
    CleanupOptions cleanup = {};
    // Matches --drop-alpha.
    bool dropAlpha = false;
    // 100 matches the --threshold most cases pass; cases run with --threshold 0 set it to 0.
    uint8_t threshold = 100;
    // Matches --optimize or -O. When false, the expected file is a plain level-9 write.
    bool optimize = false;
    bool noInterlace = false;
    // Passed to the writer as keepFormat, like --no-reduce.
    bool noReduce = false;
    // Selects OptimizeEffort::Max, like -O max or --optimize=max.
    bool max = false;
    // The input's own image data may be kept: it is a file, not a pipe.
    bool inputKept = true;
};

struct RunCase {
    // Also the test's name in gtest, through the lambda given to each suite, so it has to be
    // unique and a valid identifier.
    const char* name;
    std::vector<std::string> arguments;
    // 0 on success, 1 when a file fails, 2 when the command line is refused.
    int status = 0;
    // A path under folder_. When empty, standard input is an empty stream.
    std::string stdinFrom;            // a file given as standard input
    // Each is searched for as a substring after "{dir}" has been replaced.
    std::vector<std::string> errHas;  // none: nothing on standard error
    std::vector<Expected> written;
    // Paths under folder_ that must not exist after the run.
    std::vector<std::string> absent;
    std::vector<std::string> kept;  // files left as they were (in tree/ and src/)
    bool stdoutEmpty = true;        // unless a result goes there
};

// gtest uses this to print a case in failure messages; only the name is printed, not the arguments
// or expected files.
void PrintTo(const RunCase& c, std::ostream* out)
{
    *out << c.name;
}

// Builds the expected result on its own: open input, apply the threshold and clean-up, drop alpha
// if asked, then write it optimized or plainly.
Bytes ExpectedBytes(const std::string& input, const Expected& expected)
{
    TPNGObject image;
    OpenSourceImage(image, input);
    ApplyCleanup(image, expected.threshold, expected.cleanup);
    if (expected.dropAlpha) DropAlpha(image);
    if (expected.optimize) {
        // The writer keeps the stored data only where it decodes to the same
        // scanlines, whatever the command line found.
        const auto original = ReadInputImageData(input);
        TMemoryStream stream;
        WriteOptimized(image, stream,
                       {.noInterlace = expected.noInterlace,
                        .keepFormat = expected.noReduce,
                        .effort = expected.max ? OptimizeEffort::Max : OptimizeEffort::Normal,
                        .original = original && expected.inputKept ? &*original : nullptr});
        return stream.Bytes();
    }
    // Level 9 is what a plain write by the command line is compared against.
    image.DeflateLevel = 9;
    return WriteBytes(image);
}

// src/ holds the pristine files; tree/ a folder of them to work on:
//   tree/a.png  tree/rgb.png  tree/notes.png (text)
//   tree/sub/b.png (grey+alpha 16)  tree/sub/deeper/c.png (palette)
class BatchRun : public ::testing::TestWithParam<RunCase> {
protected:
    // Every case starts from the same fresh layout, so a run that writes into tree/ cannot affect
    // another case.
    void SetUp() override
    {
        for (const char* folder : {"src", "tree/sub/deeper", "out"})
            fs::create_directories(folder_.Path() / folder);
        WriteFile(folder_ / "src/rgba.png", TwoPixelRgba());
        WriteFile(folder_ / "src/rgb.png", MakePng(2, 1, 8, 2, {0, 1, 2, 3, 4, 5, 6}));
        WriteFile(folder_ / "src/grey16.png",
                  MakePng(2, 1, 16, 4, {0, 0x80, 0x11, 0x00, 0x20, 0xFF, 0x22, 0xFF, 0xFF}));
        WriteFile(folder_ / "src/palette.png", PaletteWithTransparency());
        // Five text bytes with no PNG signature. As tree/notes.png it shows that files are chosen
        // by content, not by their .png name.
        WriteFile(folder_ / "src/text.png", {'h', 'e', 'l', 'l', 'o'});
        const Bytes whole = TwoPixelRgba();
        // The last 20 bytes are cut off, which AFileCutOffEndsTooEarly expects to be reported as a
        // short file.
        WriteFile(folder_ / "src/cut.png", Bytes(whole.begin(), whole.end() - 20));
        fs::create_directories(folder_.Path() / "linked");
        // linked/sub is a link to tree/sub, which ALinkToAFolderIsNotFollowed expects a recursive
        // walk to report and not enter.
        fs::create_directory_symlink("../tree/sub", folder_.Path() / "linked/sub");
        fs::copy_file(folder_ / "src/rgba.png", folder_ / "linked/a.png");
        // Only the five tree/ files are copied; cut.png stays in src/ alone.
        for (const auto& [from, to] : {std::pair{"rgba", "tree/a.png"},
                                       {"rgb", "tree/rgb.png"},
                                       {"text", "tree/notes.png"},
                                       {"grey16", "tree/sub/b.png"},
                                       {"palette", "tree/sub/deeper/c.png"}})
            fs::copy_file(folder_ / ("src/" + std::string(from) + ".png"), folder_ / to);
    }

    // text with "{dir}" standing for the test's folder.
    std::string InFolder(std::string text) const
    {
        // 5 is the length of "{dir}". Each pass searches again from the start until no "{dir}" is
        // left.
        for (size_t at; (at = text.find("{dir}")) != std::string::npos;)
            text.replace(at, 5, folder_.Path().string());
        return text;
    }

    TempFolder folder_;
};

TEST_P(BatchRun, StatusMessagesAndFiles)
{
    const RunCase& c = GetParam();
    std::map<std::string, Bytes> keptBytes;
    // The kept files are read before the run, so any change made by the run shows up afterwards.
    for (const std::string& file : c.kept) keptBytes[file] = ReadFile(folder_ / file);

    // "draxl" is argv[0], before the case's arguments with their "{dir}" filled in.
    std::vector<std::string> arguments = {"draxl"};
    for (const std::string& argument : c.arguments) arguments.push_back(InFolder(argument));
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    TMemoryStream input(c.stdinFrom.empty() ? Bytes{} : ReadFile(folder_ / c.stdinFrom));
    TMemoryStream output;
    std::ostringstream out, err;
    const int status =
        RunCommandLine(static_cast<int>(argv.size()), argv.data(), {input, output, out, err});

    EXPECT_EQ(status, c.status);
    // Messages never go to the standard-output message stream; every note, error and summary goes
    // to err.
    EXPECT_EQ(out.str(), "");
    // With no errHas, err must be empty, so a case that expects a summary or a note has to list
    // it.
    if (c.errHas.empty()) {
        EXPECT_EQ(err.str(), "");
    }
    for (const std::string& text : c.errHas)
        EXPECT_NE(err.str().find(InFolder(text)), std::string::npos) << "\"" << text << "\" in\n"
                                                                     << err.str();
    bool toStdout = false;
    for (const Expected& file : c.written) {
        // The pristine input is used here, so an in-place run is checked against what it should
        // have made, not against the file it overwrote.
        const Bytes wanted = ExpectedBytes(folder_ / file.input, file);
        if (file.output == "-") {
            toStdout = true;
            EXPECT_EQ(output.Bytes(), wanted) << "standard output";
        } else {
            EXPECT_EQ(ReadFile(folder_ / file.output), wanted) << file.output;
        }
    }
    // If no expected result goes to "-", nothing at all may reach standard output. That covers
    // refused runs and runs into files.
    if (!toStdout) {
        EXPECT_TRUE(output.Bytes().empty()) << "standard output";
    }
    for (const std::string& file : c.absent)
        EXPECT_FALSE(fs::exists(folder_.Path() / file)) << file;
    for (const auto& [file, bytes] : keptBytes) EXPECT_EQ(ReadFile(folder_ / file), bytes) << file;
}

// colour holds 0xRRGGBB, the way a --fill value reads; for example ff8000 becomes 0xFF8000.
CleanupOptions Fill(uint32_t colour)
{
    return {.fill = HiddenFill::Colour, .colour = colour};
}

// -1 is the limit a bare --bleed gives, as in BleedWithoutLimitBeforeAFileName.
CleanupOptions Bleed(int32_t limit)
{
    return {.fill = HiddenFill::Bleed, .bleedLimit = limit};
}

const CleanupOptions kClear = {.fill = HiddenFill::Clear};
const CleanupOptions kBinaryClear = {.fill = HiddenFill::Clear, .binaryAlpha = true};
const CleanupOptions kBinary = {.binaryAlpha = true};

// Refused command lines are expected to point to --help.
const std::string kTryHelp = "Try 'draxl --help'";
// Every file in tree/, for cases that have to leave the whole tree alone.
const std::vector<std::string> kTreeFiles = {"tree/a.png", "tree/rgb.png", "tree/notes.png",
                                             "tree/sub/b.png", "tree/sub/deeper/c.png"};

// The arguments of a run on tree/a.png written to r.png.
std::vector<std::string> OnA(std::vector<std::string> options)
{
    // The options come between the threshold and the two names, so an option with an optional
    // value, such as --bleed, is followed by a file name.
    options.insert(options.begin(), {"--threshold", "100"});
    options.insert(options.end(), {"{dir}/tree/a.png", "{dir}/r.png"});
    return options;
}

// A lone "-" is standard input, and as a second name it is standard output. A file without alpha
// still goes to standard output, with its note on err. A bad or empty standard input fails with
// status 1. Standard input needs an explicit output name, so -o or --in-place is refused. After
// "--", three names are refused, because standard input can be read only once.
INSTANTIATE_TEST_SUITE_P(
    Streams, BatchRun,
    ::testing::Values(RunCase{.name = "StdinToStdout",
                              .arguments = {"--threshold", "100", "-", "-"},
                              .stdinFrom = "src/rgba.png",
                              .written = {{"-", "src/rgba.png"}}},
                      RunCase{.name = "StdinToFile",
                              .arguments = {"--threshold", "100", "-", "{dir}/r.png"},
                              .stdinFrom = "src/grey16.png",
                              .written = {{"r.png", "src/grey16.png"}}},
                      RunCase{.name = "NotesGoToStderrNotStdout",
                              .arguments = {"--threshold", "100", "{dir}/src/rgb.png", "-"},
                              .errHas = {"draxl: {dir}/src/rgb.png: has no alpha"},
                              .written = {{"-", "src/rgb.png"}}},
                      RunCase{.name = "StdinThatIsNoPng",
                              .arguments = {"--threshold", "100", "-", "-"},
                              .status = 1,
                              .stdinFrom = "src/text.png",
                              .errHas = {"draxl: standard input: not a PNG file (" +
                                         MessageText(PngMessage::InvalidFileHeader) + ")\n"}},
                      RunCase{.name = "EmptyStdin",
                              .arguments = {"--threshold", "100", "-", "{dir}/r.png"},
                              .status = 1,
                              .errHas = {"draxl: standard input: "},
                              .absent = {"r.png"}},
                      RunCase{.name = "StdinIntoAFolderHasNoName",
                              .arguments = {"--threshold", "1", "-o", "{dir}/out", "-"},
                              .status = 2,
                              .errHas = {"standard input (-) needs an output name", kTryHelp}},
                      RunCase{.name = "StdinCannotBeReplaced",
                              .arguments = {"--threshold", "1", "--in-place", "-"},
                              .status = 2,
                              .errHas = {"needs an output name"}},
                      RunCase{.name = "StdinReadOnce",
                              .arguments = {"--threshold", "1", "--", "-", "-", "{dir}/r.png"},
                              .status = 2,
                              .errHas = {"got 3 file names"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Without -r a folder gives only its own PNG files, skipping notes.png by content and leaving sub/
// out. rgb.png counts as unchanged but is still written to out. An output folder inside the input,
// tree/sub, is not walked, so b.png there is untouched. Outputs landing on an input, or two inputs
// landing on one output, are refused before anything is written. --in-place over a tree replaces
// the three images with alpha and leaves notes.png as it was.
INSTANTIATE_TEST_SUITE_P(
    Folders, BatchRun,
    ::testing::Values(
        RunCase{.name = "FolderTakesItsPngFilesByContent",
                .arguments = {"--threshold", "100", "-o", "{dir}/out", "{dir}/tree"},
                .errHas = {"draxl: {dir}/tree/notes.png: not a PNG file; skipped",
                           "draxl: 1 written, 1 unchanged, 0 failed\n"},
                .written = {{"out/a.png", "src/rgba.png"}, {"out/rgb.png", "src/rgb.png"}},
                .absent = {"out/notes.png", "out/sub"},
                .kept = kTreeFiles},
        RunCase{.name = "RecursiveMirrorsTheTree",
                .arguments = {"-r", "--threshold", "100", "-o", "{dir}/out", "{dir}/tree"},
                .errHas = {"draxl: 3 written, 1 unchanged, 0 failed\n"},
                .written = {{"out/a.png", "src/rgba.png"},
                            {"out/sub/b.png", "src/grey16.png"},
                            {"out/sub/deeper/c.png", "src/palette.png"}},
                .kept = kTreeFiles},
        RunCase{.name = "OutputFolderInsideTheInputIsNotWalked",
                .arguments = {"--recursive", "--threshold", "100", "-o", "{dir}/tree/sub",
                              "{dir}/tree"},
                .errHas = {"draxl: 1 written, 1 unchanged, 0 failed\n"},
                .written = {{"tree/sub/a.png", "src/rgba.png"}},
                .kept = kTreeFiles},
        RunCase{.name = "FolderWithoutDestination",
                .arguments = {"--threshold", "100", "{dir}/tree"},
                .status = 2,
                .errHas = {"is a folder: give -o DIR", kTryHelp},
                .kept = kTreeFiles},
        RunCase{.name = "FolderAsTheInputOfTwoNames",
                .arguments = {"--threshold", "100", "{dir}/tree", "{dir}/r.png"},
                .status = 2,
                .errHas = {"is a folder"},
                .absent = {"r.png"}},
        RunCase{.name = "OutputOverAnInputIsRefused",
                .arguments = {"--threshold", "100", "-o", "{dir}/tree", "{dir}/tree/a.png"},
                .status = 2,
                .errHas = {"tree/a.png\" would overwrite the input \"{dir}/tree/a.png\"; use "
                           "--in-place"},
                .kept = kTreeFiles},
        RunCase{.name = "TwoFoldersWritingOneFile",
                .arguments = {"--threshold", "100", "-o", "{dir}/out", "{dir}/tree",
                              "{dir}/tree/a.png"},
                .status = 2,
                .errHas = {"both be written"},
                .absent = {"out/a.png"}},
        RunCase{.name = "InPlaceReplacesTheFilesOfATree",
                .arguments = {"--in-place", "-r", "--threshold", "100", "{dir}/tree"},
                .errHas = {"draxl: 3 written, 1 unchanged, 0 failed\n"},
                .written = {{"tree/a.png", "src/rgba.png"},
                            {"tree/sub/b.png", "src/grey16.png"},
                            {"tree/sub/deeper/c.png", "src/palette.png"}},
                .kept = {"tree/notes.png"}},
        RunCase{.name = "InPlaceFiles",
                .arguments = {"--in-place", "--threshold", "100", "--fill", "ff8000",
                              "{dir}/tree/a.png"},
                .written = {{"tree/a.png", "src/rgba.png", Fill(0xFF8000)}}},
        RunCase{.name = "InPlaceWithAnOutputFolder",
                .arguments = {"--in-place", "--threshold", "100", "-o", "{dir}/out",
                              "{dir}/tree/a.png"},
                .status = 2,
                .errHas = {"--in-place cannot be used with -o"},
                .absent = {"out/a.png"},
                .kept = kTreeFiles},
        RunCase{.name = "InPlaceOneFileTwice",
                .arguments = {"--in-place", "--threshold", "100", "{dir}/tree/a.png",
                              "{dir}/tree/sub/../a.png"},
                .status = 2,
                .errHas = {"both be written"},
                .kept = kTreeFiles},
        RunCase{.name = "InPlaceWithoutInputs",
                .arguments = {"--in-place", "--threshold", "100"},
                .status = 2,
                .errHas = {"--in-place needs at least one input"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --jobs takes 1 to 1024; more workers than files is fine. --quiet drops the summary but keeps
// failures. A missing file and a text file each count as failed and make the status 1. At
// threshold 0 nothing changes and both files count as unchanged, unless --drop-alpha is given.
// Control characters in names appear escaped, a newline as \n and escape as \033. With a single
// file there is no summary, so err stays empty.
INSTANTIATE_TEST_SUITE_P(
    WorkersAndMessages, BatchRun,
    ::testing::Values(
        RunCase{.name = "OneWorker",
                .arguments = {"--jobs", "1", "-r", "--threshold", "100", "-o", "{dir}/out",
                              "{dir}/tree"},
                .errHas = {"3 written, 1 unchanged, 0 failed"},
                .written = {{"out/a.png", "src/rgba.png"}, {"out/sub/b.png", "src/grey16.png"}}},
        RunCase{.name = "MoreWorkersThanFiles",
                .arguments = {"-j", "64", "--threshold=100", "-o", "{dir}/out", "{dir}/tree/a.png",
                              "{dir}/src/grey16.png"},
                .errHas = {"2 written, 0 unchanged, 0 failed"},
                .written = {{"out/a.png", "src/rgba.png"}, {"out/grey16.png", "src/grey16.png"}}},
        RunCase{.name = "NoWorkers",
                .arguments = OnA({"--jobs", "0"}),
                .status = 2,
                .errHas = {"--jobs must be a whole number from 1 to 1024, not \"0\""},
                .absent = {"r.png"}},
        RunCase{.name = "WorkersNotANumber",
                .arguments = OnA({"--jobs=two"}),
                .status = 2,
                .errHas = {"not \"two\""}},
        RunCase{.name = "QuietSaysNothingOnSuccess",
                .arguments = {"-q", "-r", "--threshold", "100", "-o", "{dir}/out", "{dir}/tree"},
                .written = {{"out/a.png", "src/rgba.png"}, {"out/rgb.png", "src/rgb.png"}}},
        RunCase{.name = "QuietStillReportsFailures",
                .arguments = {"--quiet", "--threshold", "100", "-o", "{dir}/out",
                              "{dir}/src/text.png", "{dir}/src/rgb.png"},
                .status = 1,
                .errHas = {"text.png: not a PNG file (" +
                           MessageText(PngMessage::InvalidFileHeader) + ")\n"},
                .written = {{"out/rgb.png", "src/rgb.png"}}},
        RunCase{.name = "SummaryCountsFailures",
                .arguments = {"--threshold", "100", "-o", "{dir}/out", "{dir}/src/text.png",
                              "{dir}/src/rgba.png", "{dir}/src/missing.png"},
                .status = 1,
                .errHas = {"draxl: 1 written, 0 unchanged, 2 failed\n"}},
        RunCase{.name = "NothingBelowTheThresholdIsUnchanged",
                .arguments = {"--threshold", "0", "-o", "{dir}/out", "{dir}/src/rgba.png",
                              "{dir}/src/grey16.png"},
                .errHas = {"draxl: 0 written, 2 unchanged, 0 failed\n"},
                .written = {{"out/rgba.png", "src/rgba.png", {}, false, 0}}},
        RunCase{.name = "DroppedAlphaIsAChange",
                .arguments = {"--drop-alpha", "--threshold", "0", "-o", "{dir}/out",
                              "{dir}/src/rgba.png", "{dir}/src/grey16.png"},
                .errHas = {"draxl: 2 written, 0 unchanged, 0 failed\n"},
                .written = {{"out/rgba.png", "src/rgba.png", {}, true, 0}}},
        RunCase{.name = "AFileCutOffEndsTooEarly",
                .arguments = {"--threshold", "100", "{dir}/src/cut.png", "{dir}/r.png"},
                .status = 1,
                .errHas = {"draxl: {dir}/src/cut.png: the file ends too early; it may be "
                           "incomplete (" +
                           MessageText(PngMessage::InvalidCRC) + ")\n"},
                .absent = {"r.png"}},
        RunCase{.name = "ControlCharactersInNamesAreEscaped",
                .arguments = {"--threshold", "100", "-o", "{dir}/out", "{dir}/src/a\nb\x1b[1m.png"},
                .status = 1,
                .errHas = {"draxl: {dir}/src/a\\nb\\033[1m.png: Cannot open file "
                           "\"{dir}/src/a\\nb\\033[1m.png\". No such file or directory\n"}},
        RunCase{.name = "ALinkToAFolderIsNotFollowed",
                .arguments = {"-r", "--threshold", "100", "-o", "{dir}/out", "{dir}/linked"},
                .errHas = {"draxl: {dir}/linked/sub: a link to a folder; not followed\n"},
                .written = {{"out/a.png", "src/rgba.png"}},
                .absent = {"out/sub"}},
        RunCase{.name = "OneFileHasNoSummary",
                .arguments = {"--threshold", "100", "-o", "{dir}/out", "{dir}/src/rgba.png"},
                .written = {{"out/rgba.png", "src/rgba.png"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// --bleed takes the next argument only when it is a number, so before a file name it gets no
// limit. --fill takes RRGGBB with an optional '#', in either case. Of --fill, --bleed and --clear,
// at most one may be given. On a palette image, bleed is written unchanged and counted so. The
// positional entries in OptimizeAFolderWithCleanUp turn optimize on. -O before a file name takes
// no value. --no-reduce and --no-interlace are refused without --optimize.
INSTANTIATE_TEST_SUITE_P(
    Cleanups, BatchRun,
    ::testing::Values(
        RunCase{.name = "Fill",
                .arguments = OnA({"--fill", "3366cc"}),
                .written = {{"r.png", "src/rgba.png", Fill(0x3366CC)}}},
        RunCase{.name = "FillWithHashAndEquals",
                .arguments = OnA({"--fill=#3366CC"}),
                .written = {{"r.png", "src/rgba.png", Fill(0x3366CC)}}},
        RunCase{.name = "FillGrey",
                .arguments = {"--threshold", "100", "--fill", "ffffff", "{dir}/src/grey16.png",
                              "{dir}/r.png"},
                .written = {{"r.png", "src/grey16.png", Fill(0xFFFFFF)}}},
        RunCase{.name = "BleedWithoutLimitBeforeAFileName",
                .arguments = OnA({"--bleed"}),
                .written = {{"r.png", "src/rgba.png", Bleed(-1)}}},
        RunCase{.name = "BleedWithTheNextNumber",
                .arguments = OnA({"--bleed", "0"}),
                .written = {{"r.png", "src/rgba.png", Bleed(0)}}},
        RunCase{.name = "BleedWithEquals",
                .arguments = OnA({"--bleed=3"}),
                .written = {{"r.png", "src/rgba.png", Bleed(3)}}},
        RunCase{.name = "BleedOnAPaletteIsWrittenUnchanged",
                .arguments = {"--threshold", "100", "--bleed", "-o", "{dir}/out",
                              "{dir}/src/palette.png", "{dir}/src/rgba.png"},
                .errHas = {"draxl: {dir}/src/palette.png: bleed cannot apply to an indexed "
                           "image; written unchanged",
                           "draxl: 1 written, 1 unchanged, 0 failed\n"},
                .written = {{"out/palette.png", "src/palette.png", Bleed(-1)},
                            {"out/rgba.png", "src/rgba.png", Bleed(-1)}}},
        RunCase{.name = "Clear",
                .arguments = OnA({"--clear"}),
                .written = {{"r.png", "src/rgba.png", kClear}}},
        RunCase{.name = "BinaryAlpha",
                .arguments = OnA({"--binary-alpha"}),
                .written = {{"r.png", "src/rgba.png", kBinary}}},
        RunCase{.name = "ClearWithBinaryAlphaOnAPalette",
                .arguments = {"--binary-alpha", "--clear", "--threshold", "100",
                              "{dir}/src/palette.png", "{dir}/r.png"},
                .written = {{"r.png", "src/palette.png", kBinaryClear}}},
        RunCase{.name = "FillAndClear",
                .arguments = OnA({"--fill", "000000", "--clear"}),
                .status = 2,
                .errHas = {"--fill, --bleed and --clear exclude each other", kTryHelp},
                .absent = {"r.png"}},
        RunCase{.name = "BleedAndFill",
                .arguments = OnA({"--bleed", "2", "--fill=ffffff"}),
                .status = 2,
                .errHas = {"exclude each other"}},
        RunCase{.name = "FillTwice",
                .arguments = OnA({"--fill", "000000", "--fill", "ffffff"}),
                .status = 2,
                .errHas = {"--fill is given twice"}},
        RunCase{.name = "FillTooShort",
                .arguments = OnA({"--fill", "fff"}),
                .status = 2,
                .errHas = {"RRGGBB in hexadecimal, not \"fff\""}},
        RunCase{.name = "FillNotHexadecimal",
                .arguments = OnA({"--fill", "12345g"}),
                .status = 2,
                .errHas = {"not \"12345g\""}},
        RunCase{.name = "FillWithoutValue",
                .arguments = {"--threshold", "1", "{dir}/tree/a.png", "--fill"},
                .status = 2,
                .errHas = {"--fill needs a value"}},
        RunCase{.name = "BleedNegative",
                .arguments = OnA({"--bleed=-1"}),
                .status = 2,
                .errHas = {"the bleed distance must be a whole number"}},
        RunCase{.name = "ClearTakesNoValue",
                .arguments = OnA({"--clear=1"}),
                .status = 2,
                .errHas = {"unknown option --clear=1"}},
        RunCase{.name = "Optimize",
                .arguments = OnA({"--optimize"}),
                .written = {{.output = "r.png", .input = "src/rgba.png", .optimize = true}}},
        RunCase{.name = "OptimizeWithoutInterlacingToStdout",
                .arguments = {"--optimize", "--no-interlace", "--threshold", "100", "-", "-"},
                .stdinFrom = "src/rgba.png",
                .written = {{.output = "-",
                             .input = "src/rgba.png",
                             .optimize = true,
                             .noInterlace = true,
                             .inputKept = false}},
                .stdoutEmpty = false},
        RunCase{.name = "OptimizeAFolderWithCleanUp",
                .arguments = {"--optimize", "--clear", "--threshold", "100", "-o", "{dir}/out",
                              "{dir}/src/rgba.png", "{dir}/src/palette.png"},
                .errHas = {"draxl: 2 written, 0 unchanged, 0 failed\n"},
                .written = {{"out/rgba.png", "src/rgba.png", kClear, false, 100, true},
                            {"out/palette.png", "src/palette.png", kClear, false, 100, true}}},
        RunCase{
            .name = "OptimizeKeepingTheFormat",
            .arguments = OnA({"--optimize", "--no-reduce"}),
            .written =
                {{.output = "r.png", .input = "src/rgba.png", .optimize = true, .noReduce = true}}},
        RunCase{.name = "NoReduceWithoutOptimize",
                .arguments = OnA({"--no-reduce"}),
                .status = 2,
                .errHas = {"--no-reduce goes with --optimize"},
                .absent = {"r.png"}},
        RunCase{.name = "OptimizeMax",
                .arguments = OnA({"-O", "max"}),
                .written =
                    {{.output = "r.png", .input = "src/rgba.png", .optimize = true, .max = true}}},
        RunCase{.name = "OptimizeMaxWithEquals",
                .arguments = OnA({"--optimize=max"}),
                .written =
                    {{.output = "r.png", .input = "src/rgba.png", .optimize = true, .max = true}}},
        RunCase{.name = "OptimizeShortBeforeAFileName",
                .arguments = {"--threshold", "100", "-O", "{dir}/tree/rgb.png", "{dir}/r.png"},
                .errHas = {"rgb.png: has no alpha channel; written with its colours unchanged"},
                .written = {{.output = "r.png", .input = "src/rgb.png", .optimize = true}}},
        RunCase{.name = "OptimizeOtherValue",
                .arguments = OnA({"--optimize=fast"}),
                .status = 2,
                .errHas = {"--optimize takes no value but max, not \"fast\"", kTryHelp},
                .absent = {"r.png"}},
        RunCase{.name = "NoInterlaceWithoutOptimize",
                .arguments = OnA({"--no-interlace"}),
                .status = 2,
                .errHas = {"--no-interlace goes with --optimize"},
                .absent = {"r.png"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace draxl::test
