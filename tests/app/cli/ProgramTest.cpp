// The draxl program as a person starts it: what it does without a display,
// and a batch whose stderr nobody reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/tool/ImageFiles.h"
#include "app/tool/ThresholdTool.h"
#include "app/tool/ToolTestFiles.h"

// Built only where the program itself is.
#ifdef DRAXL_PROGRAM
namespace draxl::test {
namespace {

namespace fs = std::filesystem;

struct Ended {
    int status;  // the exit status, or 128 and the signal that ended it
    std::string err;
};

std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Where the program's standard input and output come from and go to.
struct Plumbing {
    std::string stdinFile = {};    // none: the test's own
    std::string* out = nullptr;    // collects stdout; none: the test's own
    bool brokenStdout = false;     // a pipe whose reading end is already closed
    std::vector<int> closed = {};  // descriptors the program starts without
};

// Runs the program with only the given environment. Its stderr is collected,
// or, with brokenStderr, a pipe whose reading end is already closed.
Ended RunProgram(std::vector<std::string> arguments, std::vector<std::string> environment,
                 bool brokenStderr = false, const Plumbing& plumbing = {})
{
    arguments.insert(arguments.begin(), DRAXL_PROGRAM);
    int collected[2], output[2];
    if (::pipe(collected) != 0 || ::pipe(output) != 0) return {-1, "no pipe"};
    const pid_t child = ::fork();
    if (child == 0) {
        if (!plumbing.stdinFile.empty()) {
            const int input = ::open(plumbing.stdinFile.c_str(), O_RDONLY);
            ::dup2(input, STDIN_FILENO);
        }
        int broken[2];
        if (plumbing.brokenStdout && ::pipe(broken) == 0) {
            ::close(broken[0]);
            ::dup2(broken[1], STDOUT_FILENO);
        } else if (plumbing.out != nullptr) {
            ::dup2(output[1], STDOUT_FILENO);
        }
        if (brokenStderr && ::pipe(broken) == 0) {
            ::close(broken[0]);
            ::dup2(broken[1], STDERR_FILENO);
        } else {
            ::dup2(collected[1], STDERR_FILENO);
        }
        ::close(collected[0]);
        for (const int fd : plumbing.closed) ::close(fd);
        ::execve(DRAXL_PROGRAM, Pointers(arguments).data(), Pointers(environment).data());
        ::_exit(127);
    }
    ::close(collected[1]);
    ::close(output[1]);
    // The PNG is small enough for the pipe: reading it after stderr cannot
    // deadlock.
    std::string err;
    char buffer[4096];
    for (ssize_t got; (got = ::read(collected[0], buffer, sizeof buffer)) > 0;)
        err.append(buffer, static_cast<size_t>(got));
    ::close(collected[0]);
    if (plumbing.out != nullptr)
        for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) > 0;)
            plumbing.out->append(buffer, static_cast<size_t>(got));
    ::close(output[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), err};
}

const std::vector<std::string> kNoDisplay = {"PATH=/usr/bin:/bin", "HOME=/nonexistent"};

TEST(Program, WithoutADisplayItSaysHowToUseTheCommandLine)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string errStart;
        bool oneLine;
    };
    const std::vector<Case> cases = {
        {{},
         "draxl: no display for the window; to threshold without one: draxl --threshold N",
         true},
        {{"picture.png"}, "draxl: no display", true},
        {{"-style", "fusion", "picture.png"}, "draxl: no display", true},
        {{"--thresold", "5", "in.png", "out.png"},
         "draxl: unknown option --thresold\nUsage: draxl [FILE]\n",
         false},
        {{"in.png", "out.png"}, "draxl: --threshold N is missing\nUsage: draxl [FILE]\n", false},
    };
    for (const Case& c : cases) {
        const Ended ended = RunProgram(c.arguments, kNoDisplay);
        EXPECT_EQ(ended.status, 2) << ::testing::PrintToString(c.arguments) << "\n" << ended.err;
        EXPECT_TRUE(ended.err.starts_with(c.errStart)) << ended.err;
        if (c.oneLine) {
            EXPECT_EQ(std::count(ended.err.begin(), ended.err.end(), '\n'), 1);
        }
    }
    // A display that is named but cannot be reached: Qt says why, we say what to do.
    const Ended unreachable =
        RunProgram({}, {"PATH=/usr/bin:/bin", "HOME=/nonexistent", "DISPLAY=:64999"});
    EXPECT_EQ(unreachable.status, 2) << unreachable.err;
    EXPECT_NE(unreachable.err.find("draxl: no display for the window"), std::string::npos)
        << unreachable.err;
}

TEST(Program, AnXOptionOffX11IsAUsageError)
{
    const Ended ended = RunProgram(
        {"-display", ":1"}, {"PATH=/usr/bin:/bin", "HOME=/nonexistent", "QT_QPA_PLATFORM=offscreen",
                             "XDG_RUNTIME_DIR=/nonexistent"});
    EXPECT_EQ(ended.status, 2) << ended.err;
    EXPECT_NE(ended.err.find("draxl: Unknown option 'display'.\nUsage: draxl [FILE]"),
              std::string::npos)
        << ended.err;
}

TEST(Program, AStderrThatNobodyReadsDoesNotEndTheBatch)
{
    TempFolder folder;
    fs::create_directories(folder.Path() / "out");
    // The failure comes first, so its message is written before the others.
    std::vector<std::string> arguments = {"--threshold", "100", "-o", folder / "out",
                                          folder / "text.png"};
    WriteFile(folder / "text.png", {'h', 'i'});
    constexpr int kImages = 12;
    for (int i = 0; i < kImages; ++i) {
        const std::string name = "image" + std::to_string(i) + ".png";
        WriteFile(folder / name, TwoPixelRgba());
        arguments.push_back(folder / name);
    }
    const Ended ended = RunProgram(arguments, kNoDisplay, true);
    EXPECT_EQ(ended.status, 1);
    for (int i = 0; i < kImages; ++i)
        EXPECT_TRUE(fs::exists(folder.Path() / "out" / ("image" + std::to_string(i) + ".png")))
            << i;
}

// A PNG file and nothing more: the signature first, IEND last, and every
// chunk between readable.
void ExpectWholePng(const std::string& file)
{
    const Bytes bytes = ReadFile(file);
    const Bytes iend = PngBuilder().Iend().Data();
    ASSERT_GT(bytes.size(), 8 + iend.size()) << file;
    EXPECT_TRUE(
        std::equal(bytes.begin(), bytes.begin() + 8, PngBuilder().Signature().Data().begin()))
        << file;
    EXPECT_TRUE(std::equal(iend.begin(), iend.end(), bytes.end() - iend.size())) << file;
    TPNGObject image;
    EXPECT_NO_THROW(OpenSourceImage(image, file)) << file;
}

// Started without stdin and stderr, as daemons start programs: a file the
// program opens must not take descriptor 2, or the notes of the other worker
// land in it.
TEST(Program, ClosedStandardStreamsNeverReachTheOutputs)
{
    TempFolder folder;
    fs::create_directories(folder.Path() / "in");
    fs::create_directories(folder.Path() / "out");
    // One image that takes a while to save while the other worker writes a
    // note for each of the small ones (no alpha channel).
    constexpr uint32_t kSide = 700;
    Bytes rows;
    for (uint32_t y = 0; y < kSide; ++y) {
        rows.push_back(0);
        for (uint32_t x = 0; x < kSide * 4; ++x) rows.push_back(uint8_t(x * 7 + y * 13 + x * y));
    }
    WriteFile(folder / "in/a.png", MakePng(kSide, kSide, 8, 6, rows));
    for (int i = 0; i < 60; ++i)
        WriteFile(folder / ("in/rgb" + std::to_string(i) + ".png"),
                  MakePng(2, 1, 8, 2, {0, 1, 2, 3, 4, 5, 6}));
    const Ended ended =
        RunProgram({"--threshold", "5", "-j", "2", "-o", folder / "out", folder / "in"}, kNoDisplay,
                   false, {.closed = {STDIN_FILENO, STDERR_FILENO}});
    EXPECT_EQ(ended.status, 0);
    int outputs = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.Path() / "out")) {
        ExpectWholePng(entry.path());
        ++outputs;
    }
    EXPECT_EQ(outputs, 61);
}

// Standard output by any of its names; the shell's >(...) is a /dev/fd name.
TEST(Program, APipelineGetsNothingButThePng)
{
    TempFolder folder;
    WriteFile(folder / "in.png", TwoPixelRgba());
    TPNGObject expected;
    OpenSourceImage(expected, folder / "in.png");
    BlackenBelow(expected, 128);
    expected.DeflateLevel = 9;
    for (const char* output : {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        std::string out;
        const Ended ended = RunProgram({"--threshold", "128", "-", output}, kNoDisplay, false,
                                       {.stdinFile = folder / "in.png", .out = &out});
        EXPECT_EQ(ended.status, 0) << output << ": " << ended.err;
        EXPECT_EQ(ended.err, "");
        EXPECT_EQ(Bytes(out.begin(), out.end()), WriteBytes(expected)) << output;
    }
}

TEST(Program, AFolderAsStandardInputIsSaidToBeOne)
{
    TempFolder folder;
    const Ended ended = RunProgram({"--threshold", "128", "-", folder / "out.png"}, kNoDisplay,
                                   false, {.stdinFile = folder.Path()});
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ended.err, "draxl: standard input: is a folder, not a PNG file (" +
                             MessageText(PngMessage::InvalidFileHeader) + ")\n");
    EXPECT_FALSE(fs::exists(folder / "out.png"));
}

TEST(Program, AReaderThatWentAwayEndsTheRunWithStatusOne)
{
    TempFolder folder;
    WriteFile(folder / "in.png", TwoPixelRgba());
    const Ended ended = RunProgram({"--threshold", "128", folder / "in.png", "-"}, kNoDisplay,
                                   false, {.stdinFile = "", .out = nullptr, .brokenStdout = true});
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ended.err, "draxl: standard output: Stream write error. Broken pipe\n");
}

}  // namespace
}  // namespace draxl::test
#endif
