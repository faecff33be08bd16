// Which files a batch works on and where they go: the names that reach one
// file, links in a tree, and results that would land on an input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "app/cli/BatchPlan.h"
#include "app/cli/CommandLine.h"
#include "app/cli/StandardStream.h"
#include "app/tool/ImageFiles.h"
#include "app/tool/ThresholdTool.h"
#include "app/tool/ToolTestFiles.h"

namespace draxl::test {
namespace {

namespace fs = std::filesystem;

// The exit status of one run and everything it wrote to standard error; the message text meant for
// standard output is collected but not returned.
struct Outcome {
    int status = 0;
    std::string err;
};

// Runs the command line with arguments taken by value, so the strings that argv points into stay
// alive and unchanged until RunCommandLine returns.
Outcome RunDraxl(std::vector<std::string> arguments, TStream& input, TStream& output)
{
    // The program name goes first, so the caller's arguments start at argv[1] as they would for
    // the real program.
    arguments.insert(arguments.begin(), "draxl");
    std::vector<char*> argv;
    // data() on a non-const string gives the char* that argv needs; the count passed is the number
    // of these pointers.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    std::ostringstream out, err;
    // out takes messages meant for standard output and err takes messages meant for standard
    // error; only err is kept.
    const int status =
        RunCommandLine(static_cast<int>(argv.size()), argv.data(), {input, output, out, err});
    return {status, err.str()};
}

// Standard output is a fresh memory stream that is thrown away, for runs whose results go to
// files.
Outcome RunDraxl(const std::vector<std::string>& arguments, TStream& input)
{
    TMemoryStream output;
    return RunDraxl(arguments, input, output);
}

// Standard input is empty as well, for runs that read only named files.
Outcome RunDraxl(const std::vector<std::string>& arguments)
{
    TMemoryStream input;
    return RunDraxl(arguments, input);
}

// The bytes a run with --threshold 100 is expected to write for png: read back from memory,
// blackened below 100, then written at level 9.
Bytes Thresholded(const Bytes& png)
{
    TMemoryStream stream(png);
    TPNGObject image;
    OpenSourceImage(image, stream, UINT64_MAX);
    BlackenBelow(image, 100);
    // Level 9 is the same level ExpectedBytes in the run tests uses, so the comparison is byte for
    // byte.
    image.DeflateLevel = 9;
    return WriteBytes(image);
}

// IN OUT where OUT is the input under another name, without --in-place.
TEST(BatchPlanClash, AnOutputThatIsTheInputIsRefused)
{
    TempFolder folder;
    // sub must exist so that "sub/../a.png" goes through a real folder on its way back to a.png.
    fs::create_directories(folder.Path() / "sub");
    const std::string input = folder / "a.png";
    WriteFile(input, TwoPixelRgba());
    // link.png points at the absolute path of a.png.
    fs::create_symlink(input, folder / "link.png");
    // Five spellings of the one file: the name itself, one with "./", one through "sub/..", one
    // relative to the current folder, and one through a link.
    const std::vector<std::string> outputs = {
        input,
        folder / "./a.png",
        folder / "sub/../a.png",
        fs::relative(input).string(),
        folder / "link.png",
    };
    for (const std::string& output : outputs) {
        const Outcome outcome = RunDraxl({"--threshold", "100", input, output});
        // Status 2 is what every refused command line returns in these tests.
        EXPECT_EQ(outcome.status, 2) << output;
        // The message quotes the output exactly as it was given, not resolved, beside the input's
        // own name.
        EXPECT_NE(outcome.err.find("\"" + output + "\" would overwrite the input \"" + input +
                                   "\"; use --in-place"),
                  std::string::npos)
            << outcome.err;
        // If a.png is still intact after each spelling, the refusal came before anything was
        // written.
        EXPECT_EQ(ReadFile(input), TwoPixelRgba()) << output;
    }
}

// - OUT where standard input reads OUT itself (draxl - a.png < a.png).
TEST(BatchPlanClash, AnOutputThatStandardInputReadsIsRefused)
{
    TempFolder folder;
    WriteFile(folder / "a.png", TwoPixelRgba());
    WriteFile(folder / "b.png", TwoPixelRgba());
    // The descriptor is read-only, like a shell redirect "< a.png".
    const int fd = ::open((folder / "a.png").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    TStandardStream standardInput(fd);
    ::close(fd);

    // Standard input reads a.png, so naming a.png as the output has to be refused.
    const Outcome refused = RunDraxl({"--threshold", "100", "-", folder / "a.png"}, standardInput);
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("would overwrite the file on standard input"), std::string::npos)
        << refused.err;
    EXPECT_EQ(ReadFile(folder / "a.png"), TwoPixelRgba());

    // The same stream is used again for a different output. The result has to equal the whole of
    // a.png thresholded.
    const Outcome written = RunDraxl({"--threshold", "100", "-", folder / "b.png"}, standardInput);
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(ReadFile(folder / "b.png"), Thresholded(TwoPixelRgba()));
}

// IN - where standard output appends to IN (draxl a.png - >> a.png).
TEST(BatchPlanClash, StandardOutputOntoAnInputIsRefused)
{
    TempFolder folder;
    WriteFile(folder / "a.png", TwoPixelRgba());
    // O_APPEND stands for the shell's ">>": standard output is the input file itself.
    const int fd = ::open((folder / "a.png").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    TStandardStream standardOutput(fd);
    ::close(fd);
    // Standard input is left empty, because the image comes from the named file.
    TMemoryStream standardInput;

    const Outcome refused =
        RunDraxl({"--threshold", "100", folder / "a.png", "-"}, standardInput, standardOutput);
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("standard output would overwrite the input"), std::string::npos)
        << refused.err;
    // If the file is unchanged, nothing was appended before the refusal.
    EXPECT_EQ(ReadFile(folder / "a.png"), TwoPixelRgba());
}

// a.png is never created, so the clash is found from the names alone. Both spellings are reported
// in the order they were given.
TEST(BatchPlanClash, TwoInputsOfOneOutputAreBothNamed)
{
    TempFolder folder;
    // The second name is built as a string, so it keeps its "./" both in the arguments and in the
    // expected message.
    const Outcome outcome = RunDraxl({"--threshold", "100", "--in-place", folder / "a.png",
                                      folder.Path().string() + "/./a.png"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find("\"" + folder / "a.png" + "\" and \"" + folder.Path().string() +
                               "/./a.png\" would both be written to"),
              std::string::npos)
        << outcome.err;
}

// tree/a.png, named again by tree/0link.png (a link, first in name order),
// tree/hard.png (a hard link) and tree/sub/up.png (a link through ".."); and
// tree/escape.png, a link to outside/victim.png.
class TreeLinks : public ::testing::Test {
protected:
    // 0link.png sorts first because '0' comes before 'a'. Its target "a.png" and up.png's
    // "../a.png" both resolve to tree/a.png. escape.png's "../outside/victim.png" resolves outside
    // the tree.
    void SetUp() override
    {
        for (const char* sub : {"tree/sub", "outside", "out"})
            fs::create_directories(folder_.Path() / sub);
        WriteFile(folder_ / "tree/a.png", TwoPixelRgba());
        WriteFile(folder_ / "outside/victim.png", TwoPixelRgba());
        fs::create_symlink("a.png", folder_ / "tree/0link.png");
        fs::create_hard_link(folder_ / "tree/a.png", folder_ / "tree/hard.png");
        fs::create_symlink("../a.png", folder_ / "tree/sub/up.png");
        fs::create_symlink("../outside/victim.png", folder_ / "tree/escape.png");
    }

    // A recursive plan over tree. Only a folder destination gets an output, folder_/out; an
    // in-place plan has none.
    BatchPlan Plan(Destination destination) const
    {
        BatchRequest request;
        request.destination = destination;
        request.recursive = true;
        request.inputs = {folder_ / "tree"};
        if (destination == Destination::Folder) request.output = folder_ / "out";
        return PlanJobs(request);
    }

    TempFolder folder_;
};

TEST_F(TreeLinks, AFileOfSeveralNamesIsOneInputUnderItsFirstName)
{
    // 0link.png comes first in name order, so it is the job's input. In place it is also the
    // output, so the write goes to the link's name.
    const std::string first = folder_ / "tree/0link.png";
    const std::string later = ", which is written; skipped";
    // These are in name order, and the vector comparison checks both the order and each message.
    // escape.png is skipped as a link leaving the tree, the other three as other names of the same
    // file.
    const std::vector<std::pair<std::string, std::string>> skipped = {
        {folder_ / "tree/a.png", "the same file as " + first + later},
        {folder_ / "tree/escape.png", "a link to a file outside " + folder_ / "tree" + "; skipped"},
        {folder_ / "tree/hard.png", "the same file as " + first + later},
        {folder_ / "tree/sub/up.png", "the same file as " + first + later},
    };
    const BatchPlan inPlace = Plan(Destination::InPlace);
    ASSERT_EQ(inPlace.jobs.size(), 1u);
    EXPECT_EQ(inPlace.jobs[0].input, first);
    EXPECT_EQ(inPlace.jobs[0].output, first);
    EXPECT_EQ(inPlace.skipped, skipped);

    // In a folder the result is named after the first name, out/0link.png, not after the file the
    // link reaches.
    const BatchPlan toFolder = Plan(Destination::Folder);
    ASSERT_EQ(toFolder.jobs.size(), 1u);
    EXPECT_EQ(toFolder.jobs[0].input, first);
    EXPECT_EQ(toFolder.jobs[0].output, folder_ / "out/0link.png");
    EXPECT_EQ(toFolder.skipped, skipped);
}

// The same tree run end to end. Exactly one file is written, the file outside the tree keeps its
// bytes, and the write reaches a.png through its first name.
TEST_F(TreeLinks, InPlaceWritesTheFileOnceAndNothingOutsideTheTree)
{
    const Outcome outcome = RunDraxl({"--threshold", "100", "-r", "--in-place", folder_ / "tree"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("draxl: 1 written, 0 unchanged, 0 failed"), std::string::npos)
        << outcome.err;
    EXPECT_EQ(ReadFile(folder_ / "outside/victim.png"), TwoPixelRgba());
    EXPECT_EQ(ReadFile(folder_ / "tree/a.png"), Thresholded(TwoPixelRgba()));
    // The links are still links afterwards, so the result went through 0link.png rather than
    // replacing it with a plain file.
    EXPECT_TRUE(fs::is_symlink(folder_ / "tree/0link.png"));
    EXPECT_TRUE(fs::is_symlink(folder_ / "tree/escape.png"));
}

// A tree named through a link is still that tree: links within it stay in.
TEST_F(TreeLinks, ATreeNamedThroughALinkKeepsItsLinks)
{
    // alias is a link to the whole tree. recursive is left as it starts here, and sub/up.png is
    // not among the skipped.
    fs::create_directory_symlink("tree", folder_ / "alias");
    BatchRequest request;
    request.destination = Destination::InPlace;
    request.inputs = {folder_ / "alias"};
    const BatchPlan plan = PlanJobs(request);
    ASSERT_EQ(plan.jobs.size(), 1u);
    // 0link.png resolves inside alias, the tree itself, so it is still the job and keeps its name
    // under alias.
    EXPECT_EQ(plan.jobs[0].input, folder_ / "alias/0link.png");
    EXPECT_EQ(plan.skipped.size(), 3u);  // a.png and hard.png (other names), the link out
}

}  // namespace
}  // namespace draxl::test
