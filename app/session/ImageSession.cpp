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
    // The opened file's own image data is kept where it is smaller; the
    // writer takes it only when it decodes to the same scanlines.
    const std::string opened = lastResult_.hiddenPixels == 0 ? fileName_ : std::string();
    return StartSave(fileName, [fileName, options, opened,
                                progress = std::move(progress)](TPNGObject& working) {
        std::optional<StoredImageData> original;
        if (!opened.empty()) original = ReadInputImageData(opened);
        OptimizeOptions withOriginal = options;
        withOriginal.original = original ? &*original : nullptr;
        SaveOptimized(working, fileName, withOriginal, progress);
    });
}

// What Save writes is the working image in the state the last step left it.
TImageSession::Job TImageSession::StartSave(const std::string& fileName,
                                            std::function<void(TPNGObject&)> write)
{
    RunPendingStep();
    job_ = JobKind::Save;
    jobFile_ = fileName;
    return {*working_, [working = working_.get(), write = std::move(write)] { write(*working); }};
}

TImageSession::JobEnd TImageSession::EndJob(bool succeeded)
{
    const JobKind job = std::exchange(job_, JobKind::None);
    std::unique_ptr<Opening> opening = std::move(opening_);
    JobEnd end;
    if (opening) end = {std::move(opening->notes), opening->facts};
    if (job == JobKind::None || !succeeded) return end;
    if (job == JobKind::Open) {
        TakeImages(std::move(opening->source), std::move(opening->working), opening->recipe);
        lastResult_ = opening->result;
        counts_ = opening->counts;
    }
    fileName_ = jobFile_;
    saved_ = made_;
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
    TakeImages(std::move(source), std::move(working), {threshold_, cleanup_, true});
    lastResult_ = result;
    counts_ = counts;
    fileName_.clear();
    saved_.reset();
}

void TImageSession::TakeImages(std::unique_ptr<TPNGObject> source,
                               std::unique_ptr<TPNGObject> working, const Recipe& recipe)
{
    pending_.reset();
    source_ = std::move(source);
    working_ = std::move(working);
    alphaKept_ = recipe.alphaKept;
    made_ = recipe;
}

TImageSession::Copied TImageSession::Copy()
{
    RunPendingStep();
    TMemoryStream stream;
    if (alphaKept_) {
        WriteQuickImage(*working_, stream);
    } else {
        TPNGObject withAlpha;
        ApplyToolLimits(withAlpha, WindowPlaneLimit());
        ApplyThreshold(*source_, withAlpha, threshold_, cleanup_);
        WriteQuickImage(withAlpha, stream);
    }
    return {*working_, stream.Bytes()};
}

}  // namespace draxl
