#include "app/cli/CommandLine.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "app/cli/Arguments.h"
#include "app/cli/BatchReport.h"
#include "app/tool/MemoryBudget.h"
#include "app/tool/ThresholdTool.h"
#include "png/png.h"

namespace draxl {

namespace {

constexpr const char* kSynopsis = R"(Usage: draxl [FILE]
       draxl --threshold N [--drop-alpha] IN.png OUT.png
       draxl --threshold N [--drop-alpha] -o DIR IN.png...
)";

constexpr const char* kDescription = R"(
Without options, opens the window (and FILE in it, when given); Qt's own
options (-platform, -style, ...) go to the window. With them, blackens every
pixel whose alpha is below N and saves the result at the strongest
compression, as the window's Save does.

Options:
  --threshold N   the threshold, 0 to 255; a pixel whose alpha equals N keeps
                  its colour
  --drop-alpha    save without the alpha channel (RGB), as the window's
                  preview shows the image while the slider moves
  -o DIR          write each input into the existing folder DIR under its own
                  file name; several inputs are processed in parallel
  -h, --help      show this help and exit
  --version       show the version and exit

Exit status: 0 when every image was written, 1 when an image could not be
read or written (the others are still processed), 2 for a bad command line
(an unknown option, two file names without --threshold) or, for the window,
no display.
)";

void FollowProgress(TPNGObject& image, BatchReport& report, const std::string& name,
                    const char* stage)
{
    image.OnProgress = nullptr;
    if (report.ShowsProgress())
        image.OnProgress = [&report, name, stage](int32_t done, int32_t total) {
            report.Progress(name, stage, done, total);
        };
}

// The memory the workers share, and the planes each may claim: a worker
// holds one image and saves it.
struct BatchMemory {
    MemoryBudget budget{ToolUsableMemory()};
    uint64_t planeLimit = PlaneLimitFor(budget.Total(), 1);
};

void ProcessImage(const ImageJob& job, const BatchRequest& request, TPNGObject& image,
                  uint64_t planeLimit, BatchReport& report)
{
    const std::string name = std::filesystem::path(job.input).filename().string();
    FollowProgress(image, report, name, "reading");
    OpenSourceImage(image, job.input, planeLimit);
    if (EffectOf(image) == ThresholdEffect::NoAlpha)
        report.Note(job.input, "has no alpha channel; written with its colours unchanged");
    BlackenBelow(image, request.threshold);
    if (request.dropAlpha) DropAlpha(image);
    FollowProgress(image, report, name, "saving");
    SaveWorkingImage(image, job.output);
}

// The planes an image keeps for the next file.
uint64_t KeptPlaneBytes(const TPNGObject& image)
{
    if (!image.HasHeader() || !image.HeaderChunk().HasPlanes()) return 0;
    return image.HeaderChunk().PlaneBytesNeeded();
}

// Takes the next job until none is left. The image is reused from file to
// file, so that the planes of one serve the next of the same size; the
// threshold works on it in place, as nothing needs the image as opened: a
// large file costs one set of planes, not two. Before a file's planes are
// made the worker reserves the file's peak in the shared budget, waiting
// while the other workers hold too much of it.
void Work(const BatchRequest& request, BatchReport& report, BatchMemory& memory,
          std::atomic<size_t>& next)
{
    TPNGObject image;
    MemoryShare share(memory.budget);
    image.OnPlaneClaim = [&](uint64_t planeBytes) {
        share.Claim(JobPeakBytes(planeBytes, 1), [&] { image.ReleaseSparePlanes(); });
    };
    for (size_t i = next++; i < request.jobs.size(); i = next++) {
        const ImageJob& job = request.jobs[i];
        try {
            ProcessImage(job, request, image, memory.planeLimit, report);
        } catch (const std::exception& error) {
            report.Failure(job.input, error.what());
        }
        share.Keep(KeptPlaneBytes(image));
        report.FileDone();
    }
}

// One worker per core, the calling thread among them, so that the batch
// runs even when no thread can be started.
void RunJobs(const BatchRequest& request, BatchReport& report)
{
    BatchMemory memory;
    std::atomic<size_t> next{0};
    const size_t workers =
        std::min<size_t>(request.jobs.size(), std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::jthread> pool;
    try {
        while (pool.size() + 1 < workers)
            pool.emplace_back([&] { Work(request, report, memory, next); });
    } catch (const std::system_error&) {
        // Fewer threads than cores: the ones started and this one do the work.
    }
    Work(request, report, memory, next);
}

bool IsSet(const char* value)
{
    return value != nullptr && *value != '\0';
}

bool IsTerminal(const std::ostream& err)
{
    return err.rdbuf() == std::cerr.rdbuf() && ::isatty(STDERR_FILENO) == 1;
}

}  // namespace

bool WantsCommandLine(int argc, char** argv)
{
    return !ParseWindowArguments(argc, argv);
}

bool WindowLacksDisplay(int argc, char** argv, EnvironmentLookup environment)
{
    const std::optional<WindowArguments> window = ParseWindowArguments(argc, argv);
    if (!window || window->namesDisplay || IsSet(environment("DISPLAY")) ||
        IsSet(environment("WAYLAND_DISPLAY")))
        return false;
    const char* chosen = environment("QT_QPA_PLATFORM");
    const std::string platforms = window->platform ? *window->platform
                                  : IsSet(chosen)  ? chosen
                                                   : "";
    // Qt tries the platforms of a list in turn; its own choice is X11's or
    // Wayland's, which both need a display server.
    std::istringstream list(platforms);
    for (std::string platform; std::getline(list, platform, ';');) {
        platform = platform.substr(0, platform.find(':'));  // options follow a colon
        if (platform != "xcb" && !platform.starts_with("wayland")) return false;
    }
    return true;
}

int ReportNoDisplay(std::ostream& err)
{
    err << "draxl: no display for the window; to threshold without one: draxl --threshold N "
           "IN.png OUT.png (see draxl --help)\n"
        << std::flush;
    return 2;
}

int ReportUsageError(const std::string& message, std::ostream& err)
{
    err << "draxl: " << message << '\n'
        << kSynopsis << "Try 'draxl --help' for more information.\n"
        << std::flush;
    return 2;
}

int RunCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err)
{
    BatchRequest request;
    try {
        request = ParseArguments(argc, argv);
    } catch (const EUsageError& error) {
        return ReportUsageError(error.what(), err);
    }
    switch (request.action) {
        case BatchRequest::Action::Help:
            out << kSynopsis << kDescription;
            return 0;
        case BatchRequest::Action::Version:
            out << "draxl " << DRAXL_VERSION << '\n';
            return 0;
        case BatchRequest::Action::Process:
            break;
    }
    // Whatever escapes the batch (a shortage of memory or threads outside
    // any file) ends it with a message, never with an abort.
    try {
        BatchReport report(err, IsTerminal(err), request.jobs.size());
        RunJobs(request, report);
        report.Finish();
        return report.HadFailure() ? 1 : 0;
    } catch (const std::exception& error) {
        err << "draxl: " << error.what() << '\n';
    } catch (...) {
        err << "draxl: the batch failed for an unknown reason\n";
    }
    return 1;
}

}  // namespace draxl
