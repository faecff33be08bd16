#include "app/cli/CommandLine.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <vector>

#include "app/cli/Arguments.h"
#include "app/cli/BatchPlan.h"
#include "app/cli/BatchReport.h"
#include "app/cli/StandardStream.h"
#include "app/tool/AlphaCleanup.h"
#include "app/tool/CleanupRules.h"
#include "app/tool/FailureWords.h"
#include "app/tool/ImageFiles.h"
#include "app/tool/MemoryBudget.h"
#include "app/tool/OptimizedSave.h"
#include "app/tool/StaleChunks.h"
#include "app/tool/ThresholdTool.h"
#include "app/tool/VisibleText.h"
#include "platform/os/RunPieces.h"
#include "png/png.h"

namespace draxl {

namespace {

constexpr const char* kSynopsis = R"(Usage: draxl [FILE]
       draxl --threshold N [OPTION]... IN.png OUT.png
       draxl --threshold N [OPTION]... -o DIR IN...
       draxl --threshold N [OPTION]... --in-place IN...
)";

// The help around its list of options (OptionsHelp).
constexpr const char* kIntroduction = R"(
Without options, opens the window (and FILE in it, when given); Qt's own
options (-platform, -style, ...) go to the window. With them, cleans up the
colour of every pixel whose alpha is below N (a hidden pixel), by default
blackening it, and saves the result at the strongest compression, as the
window's Save does.

IN.png may be - for standard input and OUT.png - for standard output, which
then receives nothing but the PNG file. An input that is a folder stands for
the PNG files in it (known by their content, whatever their name; other
files are skipped with a note); it needs -o DIR or --in-place.

Options:
)";

constexpr const char* kClosing = R"(
After several files or a folder one line sums up the run: "N written,
N unchanged, N failed". Unchanged files are written too, but had nothing to
clean up: no alpha channel, no pixel below the threshold (and no
--binary-alpha or --drop-alpha), or an indexed image that --bleed cannot
apply to (its colours are kept, with a note).

Exit status: 0 when every image was written, 1 when an image could not be
read or written (the others are still processed; a closed standard output
too), 2 for a bad command line (an unknown option, two file names without
--threshold, options that exclude each other, a folder without -o or
--in-place) or, for the window, no display.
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
// holds one image and the buffers of the rules it applies, and saves it,
// plainly or optimised.
struct BatchMemory {
    explicit BatchMemory(const BatchRequest& request)
        : imagesHeld(1 + ExtraImagesOf(request.cleanup)),
          save(request.optimize ? SaveKind::Optimized : SaveKind::Plain)
    {
    }
    MemoryBudget budget{ToolUsableMemory()};
    unsigned imagesHeld;
    SaveKind save;
    uint64_t planeLimit = PlaneLimitFor(budget.Total(), imagesHeld, save);
};

constexpr const char* kStandardInputName = "standard input";
constexpr const char* kStandardOutputName = "standard output";

std::string ShownName(const std::string& input)
{
    return input == kStandardStream ? kStandardInputName : input;
}

// "bleed cannot apply to an indexed image; ...", naming the rule by its option.
std::string PaletteRefusal(const CleanupOptions& cleanup)
{
    std::string names;
    for (const CleanupRule& rule : CleanupRules())
        if (IsChosen(rule, cleanup) && !rule.appliesToPalettes)
            names += (names.empty() ? "" : " and ") + std::string(rule.option.substr(2));
    return names + " cannot apply to an indexed image; written unchanged";
}

// An animation's counts: a still image's are not shown.
std::string FramesSummary(const CleanupResult& result)
{
    return std::to_string(result.hiddenPixels) + " of " + std::to_string(result.pixels) +
           " pixels hidden in " + std::to_string(result.frames) + " frames";
}

// Applies the clean-up in place; true when it left every pixel as it was.
bool CleanUp(TPNGObject& image, const BatchRequest& request, const CleanupOptions& cleanup,
             const std::string& shownName, BatchReport& report)
{
    const CleanupResult result = ApplyCleanup(image, request.threshold, cleanup);
    switch (result.status) {
        case CleanupStatus::NoAlpha:
            report.Note(shownName, "has no alpha channel; written with its colours unchanged");
            return !request.dropAlpha;
        case CleanupStatus::PaletteNoBleed:
            report.Note(shownName, PaletteRefusal(cleanup));
            return !request.dropAlpha;
        case CleanupStatus::BleedTooLarge:  // the worker's plane limit counts Bleed's buffers
        case CleanupStatus::Applied:
            if (result.frames > 0) report.Note(shownName, FramesSummary(result));
            break;
    }
    return result.hiddenPixels == 0 && !request.cleanup.binaryAlpha && !request.dropAlpha;
}

// Makes the subfolders of the output folder that the file's place in an
// input folder's tree needs; the output folder itself must exist.
void MakeOutputSubfolders(const ImageJob& job, const BatchRequest& request)
{
    namespace fs = std::filesystem;
    if (request.destination != Destination::Folder) return;
    const fs::path parent = fs::path(job.output).parent_path();
    std::error_code error;
    if (!fs::is_directory(request.output, error) || fs::is_directory(parent, error)) return;
    if (!fs::create_directories(parent, error) && error)
        throw EFCreateError(parent.string(), error.message());
}

// How a worker works on each file. Bleed and the optimised save share the
// cores with the other workers: one file alone takes them all, each file of
// a batch one. The bytes written do not depend on it.
struct FileWork {
    FileWork(const BatchRequest& request, size_t jobCount, uint64_t planeLimit)
        : planeLimit(planeLimit), cleanup(request.cleanup)
    {
        const int32_t threads = jobCount > 1 ? 1 : UsableCores();
        cleanup.threads = threads;
        optimize.noInterlace = request.noInterlace;
        optimize.keepFormat = request.noReduce;
        optimize.threads = threads;
        optimize.effort = request.optimizeMax ? OptimizeEffort::Max : OptimizeEffort::Normal;
    }
    uint64_t planeLimit;
    CleanupOptions cleanup;
    OptimizeOptions optimize;
};

// pixelsKept: the image holds the pixels of its input, whose own image data
// the optimised save keeps when it makes nothing smaller.
void SaveResult(TPNGObject& image, const ImageJob& job, const BatchRequest& request,
                const Console& console, OptimizeOptions optimize, const OptimizeProgress& progress,
                bool pixelsKept)
{
    const bool toConsole = job.output == kStandardStream;
    if (!toConsole) MakeOutputSubfolders(job, request);
    if (!request.optimize) {
        if (toConsole) return SaveWorkingImage(image, console.output);
        return SaveWorkingImage(image, job.output);
    }
    std::optional<StoredImageData> original;
    if (pixelsKept && job.input != kStandardStream) original = ReadInputImageData(job.input);
    optimize.original = original ? &*original : nullptr;
    if (toConsole)
        SaveOptimized(image, console.output, optimize, progress);
    else
        SaveOptimized(image, job.output, optimize, progress);
}

// Reads the job's input into image; on a failure source holds what the
// reading met, which the failure's words depend on.
OpenNotes ReadInput(TPNGObject& image, const ImageJob& job, const Console& console,
                    uint64_t planeLimit, uint64_t maxPixels, SourceFacts& source)
{
    std::optional<TFileStream> file;
    TStream& stream = job.input == kStandardStream
                          ? console.input
                          : file.emplace(job.input, TFileStream::Mode::OpenReadDenyWrite);
    try {
        return OpenSourceImage(image, stream, planeLimit, maxPixels);
    } catch (...) {
        source = FactsOf(stream);
        throw;
    }
}

FileOutcome ProcessImage(const ImageJob& job, const BatchRequest& request, const Console& console,
                         TPNGObject& image, const FileWork& work, BatchReport& report,
                         SourceFacts& source)
{
    const std::string shown = ShownName(job.input);
    const std::string name = std::filesystem::path(shown).filename().string();
    FollowProgress(image, report, name, "reading");
    const OpenNotes notes =
        ReadInput(image, job, console, work.planeLimit, request.maxPixels, source);
    for (const std::string& note : notes) report.Note(shown, note);
    const StaleChunkGuard guard(image);
    const bool unchanged = CleanUp(image, request, work.cleanup, shown, report);
    if (request.dropAlpha) DropAlpha(image);
    for (const std::string& type : guard.DropFrom(image, request.noInterlace))
        report.Note(shown, StaleChunkNote(type));
    FollowProgress(image, report, name, "saving");
    OptimizeProgress progress;
    if (report.ShowsProgress())
        progress = [&report, name](int32_t done, int32_t total) {
            report.Progress(name, "optimising", done, total);
        };
    SaveResult(image, job, request, console, work.optimize, progress, unchanged);
    return unchanged ? FileOutcome::Unchanged : FileOutcome::Written;
}

// A failed write to standard output is that stream's failure (a reader that
// went away), whatever the input.
std::string FailureName(const ImageJob& job, const std::exception& error)
{
    if (job.output == kStandardStream && dynamic_cast<const EWriteError*>(&error) != nullptr)
        return kStandardOutputName;
    return ShownName(job.input);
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
void Work(const std::vector<ImageJob>& jobs, const BatchRequest& request, const Console& console,
          BatchReport& report, BatchMemory& memory, std::atomic<size_t>& next)
{
    const FileWork work(request, jobs.size(), memory.planeLimit);
    TPNGObject image;
    MemoryShare share(memory.budget);
    image.OnPlaneClaim = [&](uint64_t planeBytes) {
        share.Claim(JobPeakBytes(planeBytes, memory.imagesHeld, memory.save),
                    [&] { image.ReleaseSparePlanes(); });
    };
    for (size_t i = next++; i < jobs.size(); i = next++) {
        const ImageJob& job = jobs[i];
        FileOutcome outcome = FileOutcome::Failed;
        SourceFacts source;
        try {
            outcome = ProcessImage(job, request, console, image, work, report, source);
        } catch (const std::exception& error) {
            report.Failure(FailureName(job, error), DescribeFailure(error, source).Line());
        }
        share.Keep(KeptPlaneBytes(image));
        report.FileDone(outcome);
    }
}

// As many workers as --jobs asks (by default one per core the process may
// use); each takes files until none is left, so that the calling thread does
// them all when no other thread can be started.
void RunJobs(const std::vector<ImageJob>& jobs, const BatchRequest& request, const Console& console,
             BatchReport& report)
{
    BatchMemory memory(request);
    std::atomic<size_t> next{0};
    const unsigned wanted = request.workers != 0 ? request.workers : unsigned(UsableCores());
    const auto workers = int32_t(std::min<size_t>(jobs.size(), wanted));
    RunPieces(workers, workers,
              [&](int32_t) { Work(jobs, request, console, report, memory, next); });
}

void RunPlan(const BatchPlan& plan, const BatchRequest& request, const Console& console,
             BatchReport& report)
{
    for (const auto& [file, why] : plan.skipped) report.Note(file, why);
    for (const auto& [folder, why] : plan.unreadable) {
        report.Failure(folder, "Cannot read the folder. " + why);
        report.FileDone(FileOutcome::Failed);
    }
    RunJobs(plan.jobs, request, console, report);
    report.Finish();
    if (plan.hasFolder || plan.jobs.size() + plan.unreadable.size() > 1) report.Summary();
}

// -o names a folder that must exist: one message before any file is read
// instead of the same failure for every file.
std::optional<std::string> OutputFolderProblem(const BatchRequest& request)
{
    if (request.destination != Destination::Folder) return std::nullopt;
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(request.output, error);
    if (std::filesystem::is_directory(status)) return std::nullopt;
    const char* why = std::filesystem::exists(status)
                          ? "not a folder (to write one file: draxl --threshold N IN.png OUT.png)"
                          : "no such folder";
    return "-o " + request.output + ": " + why;
}

// The files standard input and output reach, so that a result never
// replaces an input through them.
std::optional<FileIdentity> IdentityOf(const TStream& stream)
{
    const auto* standard = dynamic_cast<const TStandardStream*>(&stream);
    return standard != nullptr ? standard->Identity() : std::nullopt;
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

int ReportClosedStandardStream(std::ostream& err)
{
    err << "draxl: a standard stream is closed and /dev/null cannot take its place\n" << std::flush;
    return 1;
}

int ReportUsageError(const std::string& message, std::ostream& err)
{
    err << "draxl: " << VisibleText(message) << '\n'
        << kSynopsis << "Try 'draxl --help' for more information.\n"
        << std::flush;
    return 2;
}

int RunCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err)
{
    TStandardStream input(STDIN_FILENO), output(STDOUT_FILENO);
    return RunCommandLine(argc, argv, Console{input, output, out, err});
}

int RunCommandLine(int argc, char** argv, const Console& console)
{
    std::ostream& err = console.err;
    BatchRequest request;
    BatchPlan plan;
    try {
        request = ParseArguments(argc, argv);
        if (request.action == BatchRequest::Action::Process)
            plan = PlanJobs(request, {IdentityOf(console.input), IdentityOf(console.output)});
    } catch (const EUsageError& error) {
        return ReportUsageError(error.what(), err);
    } catch (const std::exception& error) {
        err << "draxl: " << error.what() << '\n';
        return 1;
    }
    switch (request.action) {
        case BatchRequest::Action::Help:
            console.out << kSynopsis << kIntroduction << OptionsHelp() << kClosing;
            return 0;
        case BatchRequest::Action::Version:
            console.out << "draxl " << DRAXL_VERSION << '\n';
            return 0;
        case BatchRequest::Action::Process:
            break;
    }
    if (const std::optional<std::string> problem = OutputFolderProblem(request)) {
        err << "draxl: " << VisibleText(*problem) << '\n';
        return 1;
    }
    // Whatever escapes the batch (a shortage of memory or threads outside
    // any file) ends it with a message, never with an abort.
    try {
        BatchReport report(err, IsTerminal(err), plan.jobs.size() + plan.unreadable.size(),
                           request.quiet);
        RunPlan(plan, request, console, report);
        return report.HadFailure() ? 1 : 0;
    } catch (const std::exception& error) {
        err << "draxl: " << VisibleText(error.what()) << '\n';
    } catch (...) {
        err << "draxl: the batch failed for an unknown reason\n";
    }
    return 1;
}

}  // namespace draxl
