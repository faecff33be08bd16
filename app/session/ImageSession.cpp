#include "app/session/ImageSession.h"

#include <algorithm>
#include <utility>

#include "app/tool/ImageFiles.h"
#include "app/tool/OptimizedSave.h"
#include "app/tool/ThresholdTool.h"
#include "app/tool/ToolLimits.h"
#include "png/png.h"

namespace draxl {

// An open's new images and what was counted on them, made on the worker.
struct TImageSession::Opening {
    std::unique_ptr<TPNGObject> source = std::make_unique<TPNGObject>();
    std::unique_ptr<TPNGObject> working = std::make_unique<TPNGObject>();
    CleanupResult result;
    std::optional<AlphaCounts> counts;
    Recipe recipe;
    std::vector<std::string> notes;
    StaleChunkGuard guard;
    SourceFacts facts;  // of a read that failed
};

TImageSession::TImageSession()
    : source_(std::make_unique<TPNGObject>()), working_(std::make_unique<TPNGObject>())
{
    ApplyToolLimits(*working_, WindowPlaneLimit());  // a copy never exceeds what opening allows
}

TImageSession::~TImageSession() = default;

bool TImageSession::HasImage() const
{
    return !source_->IsEmpty();
}

bool TImageSession::Modified() const
{
    return !made_ || made_ != saved_;
}

// --- steps ---------------------------------------------------------------------

TImageSession::Request TImageSession::ChangeThreshold(int32_t threshold)
{
    threshold_ = std::clamp(threshold, 0, 255);
    return RequestStep(Step::Opaque);
}

TImageSession::Request TImageSession::ReleaseThreshold()
{
    return RequestStep(Step::AlphaKept);
}

TImageSession::Request TImageSession::KeepAlpha(bool keep)
{
    return RequestStep(keep ? Step::AlphaKept : Step::Opaque);
}

TImageSession::Request TImageSession::ChangeCleanup(const CleanupOptions& options)
{
    cleanup_ = options;
    if (pending_) return RequestStep(*pending_);
    return RequestStep(alphaKept_ ? Step::AlphaKept : Step::Opaque);
}

// While a job runs, the images belong to it.
TImageSession::Request TImageSession::RequestStep(Step step)
{
    if (Busy() || !HasImage()) return Request::Ignored;
    const bool merged = pending_.has_value();
    pending_ = step;
    return merged ? Request::Merged : Request::Queued;
}

std::optional<TImageSession::StepDone> TImageSession::RunPendingStep()
{
    if (!pending_ || Busy()) return std::nullopt;
    alphaKept_ = *std::exchange(pending_, std::nullopt) == Step::AlphaKept;
    try {
        lastResult_ = alphaKept_ ? ApplyThreshold(*source_, *working_, threshold_, cleanup_)
                                 : ApplyThresholdOpaque(*source_, *working_, threshold_, cleanup_);
    } catch (...) {
        working_->ClearChunks();
        lastResult_ = {};
        made_.reset();
        throw;
    }
    made_ = Current();
    staleChunks_.clear();  // the rebuilt image has them again
    return StepDone{threshold_, alphaKept_, lastResult_};
}

// --- jobs ------------------------------------------------------------------------

TImageSession::Job TImageSession::BeginOpen(const std::string& fileName)
{
    pending_.reset();  // the new images are made at the threshold of now
    opening_ = std::make_unique<Opening>();
    opening_->recipe = {threshold_, cleanup_, true};
    job_ = JobKind::Open;
    jobFile_ = fileName;
    return {*opening_->source,
            [opening = opening_.get(), fileName, threshold = threshold_, options = cleanup_] {
                TFileStream file(fileName, TFileStream::Mode::OpenReadDenyWrite);
                try {
                    opening->notes = OpenSourceImage(*opening->source, file, WindowPlaneLimit(),
                                                     WindowPixelLimit());
                } catch (...) {
                    opening->facts = FactsOf(file);
                    throw;
                }
                opening->result =
                    ApplyThreshold(*opening->source, *opening->working, threshold, options);
                opening->counts = AlphaHistogram(*opening->source);
                opening->guard = StaleChunkGuard(*opening->source);
            }};
}

TImageSession::Job TImageSession::BeginSave(const std::string& fileName)
{
    return StartSave(fileName,
                     [fileName](TPNGObject& working) { SaveWorkingImage(working, fileName); });
}

TImageSession::Job TImageSession::BeginSaveOptimised(
    const std::string& fileName, const OptimizeOptions& options,
    std::function<void(int32_t done, int32_t total)> progress)
{
    return StartSave(
        fileName,
        [fileName, options, progress = std::move(progress)](TPNGObject& working) {
            SaveOptimized(working, fileName, options, progress);
        },
        options.noInterlace);
}

// What Save writes is the working image in the state the last step left it.
TImageSession::Job TImageSession::StartSave(const std::string& fileName,
                                            std::function<void(TPNGObject&)> write,
                                            bool noInterlace)
{
    RunPendingStep();
    job_ = JobKind::Save;
    jobFile_ = fileName;
    return {*working_, [this, noInterlace, write = std::move(write)] {
                LeaveOutStaleChunks(noInterlace);
                write(*working_);
            }};
}

void TImageSession::LeaveOutStaleChunks(bool noInterlace)
{
    const std::vector<std::string> dropped = guard_.DropFrom(*working_, noInterlace);
    staleChunks_.insert(staleChunks_.end(), dropped.begin(), dropped.end());
}

TImageSession::JobEnd TImageSession::EndJob(bool succeeded)
{
    const JobKind job = std::exchange(job_, JobKind::None);
    std::unique_ptr<Opening> opening = std::move(opening_);
    JobEnd end;
    if (opening) end = {std::move(opening->notes), opening->facts, {}};
    if (job == JobKind::None || !succeeded) return end;
    if (job == JobKind::Open) {
        TakeImages(std::move(opening->source), std::move(opening->working), opening->recipe,
                   opening->guard);
        lastResult_ = opening->result;
        counts_ = opening->counts;
    }
    fileName_ = jobFile_;
    saved_ = made_;
    end.staleChunks = std::exchange(staleChunks_, {});
    return end;
}

// --- the clipboard ----------------------------------------------------------------

void TImageSession::Paste(std::span<const uint8_t> png)
{
    if (Busy()) return;
    auto source = std::make_unique<TPNGObject>();
    if (png.empty()) {
        Clipboard().AssignTo(*source);
    } else {
        TMemoryStream stream(std::vector<uint8_t>(png.begin(), png.end()));
        OpenSourceImage(*source, stream, WindowPlaneLimit(), WindowPixelLimit());
    }
    auto working = std::make_unique<TPNGObject>();
    const CleanupResult result = ApplyThreshold(*source, *working, threshold_, cleanup_);
    std::optional<AlphaCounts> counts = AlphaHistogram(*source);
    StaleChunkGuard guard(*source);
    TakeImages(std::move(source), std::move(working), {threshold_, cleanup_, true}, guard);
    lastResult_ = result;
    counts_ = counts;
    fileName_.clear();
    saved_.reset();
}

void TImageSession::TakeImages(std::unique_ptr<TPNGObject> source,
                               std::unique_ptr<TPNGObject> working, const Recipe& recipe,
                               StaleChunkGuard guard)
{
    pending_.reset();
    source_ = std::move(source);
    working_ = std::move(working);
    guard_ = guard;
    staleChunks_.clear();
    alphaKept_ = recipe.alphaKept;
    made_ = recipe;
}

TImageSession::Copied TImageSession::Copy()
{
    RunPendingStep();
    TMemoryStream stream;
    if (alphaKept_) {
        LeaveOutStaleChunks(false);
        WriteQuickImage(*working_, stream);
    } else {
        TPNGObject withAlpha;
        ApplyToolLimits(withAlpha, WindowPlaneLimit());
        ApplyThreshold(*source_, withAlpha, threshold_, cleanup_);
        guard_.DropFrom(withAlpha);
        WriteQuickImage(withAlpha, stream);
    }
    return {*working_, stream.Bytes()};
}

}  // namespace draxl
