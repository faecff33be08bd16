// Starts DRAXL: the command line when its arguments ask for it, and the
// window's program otherwise (draxl [FILE]). The command line links no Qt,
// so that a run on one small file costs milliseconds, not the tens that
// loading the window's libraries takes.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "app/cli/CommandLine.h"
#include "app/tool/ToolLimits.h"
#include "platform/os/StandardDescriptors.h"
#include "png/png.h"

namespace {

// The window's program lies beside this one in the build folder, and in
// the installed tree at the place the build recorded.
std::filesystem::path WindowProgram()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path folder = error ? std::filesystem::path(".") : self.parent_path();
    const std::filesystem::path beside = folder / DRAXL_WINDOW_NAME;
    if (std::filesystem::exists(beside, error)) return beside;
    return (folder / DRAXL_WINDOW_FROM_BINDIR / DRAXL_WINDOW_NAME).lexically_normal();
}

int StartWindow(char** argv)
{
    const std::filesystem::path program = WindowProgram();
    ::execv(program.c_str(), argv);
    std::cerr << "draxl: cannot start the window (" << program.string()
              << "): " << std::strerror(errno) << '\n';
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!draxl::OpenClosedStandardDescriptors())
        return draxl::ReportClosedStandardStream(std::cerr);
    // A reader that went away (a closed pipe as stderr or as the output) is
    // a failed write to report, never the end of the work.
    std::signal(SIGPIPE, SIG_IGN);
    if (!draxl::WantsCommandLine(argc, argv)) {
        // Qt would abort without a display; say what to do instead.
        if (draxl::WindowLacksDisplay(
                argc, argv, [](const char* name) -> const char* { return std::getenv(name); }))
            return draxl::ReportNoDisplay(std::cerr);
        return StartWindow(argv);
    }
    draxl::EnsurePngModule();
    draxl::UseToolLimitsForPictures();
    return draxl::RunCommandLine(argc, argv, std::cout, std::cerr);
}
