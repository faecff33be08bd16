#include "app/session/ImageSession.h"

#include <algorithm>
#include <numeric>
#include <thread>
#include <utility>

#include "app/tool/ImageFiles.h"
#include "app/tool/ImageParts.h"
#include "app/tool/OptimizedSave.h"
#include "app/tool/ThresholdEffect.h"
#include "app/tool/ThresholdTool.h"
#include "app/tool/ToolLimits.h"
#include "png/png.h"

namespace draxl {

// An open's new images and what was counted on them, made on the worker.
struct TImageSession::Opening {
    std::unique_ptr<TPNGObject> source = std::make_unique<TPNGObject>();
    std::unique_ptr<TPNGObject> working = std::make_unique<TPNGObject>();
    std::unique_ptr<TPNGObject> shell = std::make_unique<TPNGObject>();
    CleanupResult result;
    std::optional<AlphaCounts> counts;
    Recipe recipe;
    std::vector<std::string> notes;
    StaleChunkGuard guard;
    SourceFacts facts;  // of a read that failed
};

// A rebuild of the working image on a thread of its own. It touches the
// working image and reads the source; nothing else reads or writes them
// until it is joined.
struct TImageSession::CatchUp {
    Recipe recipe;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
    bool made = false;
    std::exception_ptr error;
    std::thread thread;
};

namespace {

// What ApplyThreshold makes for a rule without buffers, with a stop between
// the copy and the pixel pass for a rebuild that a step made useless.
bool RebuildWorking(const TPNGObject& source, TPNGObject& working, int32_t threshold,
                    const CleanupOptions& cleanup, bool alphaKept,
                    const std::atomic<bool>* cancelled)
{
    working.CopyFrom(&source);
    if (cancelled != nullptr && *cancelled) return false;
    ApplyCleanup(working, uint8_t(threshold), cleanup);
    if (!alphaKept) DropAlpha(working);
    return true;
}

uint32_t FramesOf(const TPNGObject& image)
{
    return uint32_t(AnimationFrames(image).size());
}

// What the pixel pass would count, from the counts taken at open: the pixels
// (or palette entries' pixels) whose alpha is below the threshold.
CleanupResult CountedResult(const TPNGObject& source, const std::optional<AlphaCounts>& counts,
                            int32_t threshold)
{
    const uint64_t pixels =
        uint64_t(std::max(source.Width(), 0)) * uint64_t(std::max(source.Height(), 0));
    switch (EffectOf(source)) {
        case ThresholdEffect::Empty:
            return {};
        case ThresholdEffect::NoAlpha:
            return {CleanupStatus::NoAlpha, 0, pixels};
        case ThresholdEffect::PerPixel:
        case ThresholdEffect::PaletteEntries:
            break;
    }
    if (!counts) return {CleanupStatus::Applied, 0, pixels, FramesOf(source)};
    // The counts cover every frame's pixels, not the canvas alone.
    const uint64_t hidden =
        std::accumulate(counts->begin(), counts->begin() + threshold, uint64_t{0});
    const uint64_t counted = std::accumulate(counts->begin(), counts->end(), uint64_t{0});
    return {CleanupStatus::Applied, hidden, counted, FramesOf(source)};
}

// Frame index of image, or the image itself where that frame is the image
// or the image has no frames.
const TPNGObject& FrameOf(const TPNGObject& image, int32_t index)
{
    const std::vector<TChunkfcTL*> frames = AnimationFrames(image);
    if (index < 0 || size_t(index) >= frames.size()) return image;
    const TChunkfcTL* control = frames[size_t(index)];
    return control->Frame ? *control->Frame : image;
}

// Makes image a still image: its first frame when that is the image.
void DropAnimation(TPNGObject& image)
{
    for (TChunkfcTL* control : AnimationFrames(image)) image.ChunkList().DeleteChunk(control);
    if (auto* animation = image.ChunkList().FindChunk<TChunkacTL>())
        image.ChunkList().DeleteChunk(animation);
}

}  // namespace

TImageSession::TImageSession()
    : source_(std::make_unique<TPNGObject>()),
      working_(std::make_unique<TPNGObject>()),
      shell_(std::make_unique<TPNGObject>())
{
    ApplyToolLimits(*working_, WindowPlaneLimit());  // a copy never exceeds what opening allows
}

TImageSession::~TImageSession()
{
    CancelCatchUp();
    if (catchUp_) catchUp_->thread.join();
}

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

// Bleed's colours come from anywhere in the image: its steps rebuild the
// whole working image, as the view's part of it could not be made alone.
std::optional<TImageSession::StepDone> TImageSession::RunPendingStep()
{
    if (!pending_ || Busy()) return std::nullopt;
    alphaKept_ = *std::exchange(pending_, std::nullopt) == Step::AlphaKept;
    CancelCatchUp();
    ++shownChanges_;
    made_ = Current();
    staleChunks_.clear();  // the image rebuilt for this step has them again
    if (cleanup_.fill != HiddenFill::Bleed) {
        upToDate_ = false;
        lastResult_ = CountedResult(*source_, counts_, threshold_);
        return StepDone{threshold_, alphaKept_, lastResult_};
    }
    JoinCatchUp();
    try {
        lastResult_ = alphaKept_ ? ApplyThreshold(*source_, *working_, threshold_, cleanup_)
                                 : ApplyThresholdOpaque(*source_, *working_, threshold_, cleanup_);
    } catch (...) {
        working_->ClearChunks();
        lastResult_ = {};
        made_.reset();
        throw;
    }
    upToDate_ = true;
    return StepDone{threshold_, alphaKept_, lastResult_};
}

// --- the working image in the background ---------------------------------------

void TImageSession::StartCatchUp(std::function<void()> ended)
{
    if (Busy() || upToDate_ || catchUp_ || !made_) return;
    catchUp_ = std::make_unique<CatchUp>();
    CatchUp* job = catchUp_.get();
    job->recipe = *made_;
    job->thread = std::thread([job, source = source_.get(), working = working_.get(),
                               ended = std::move(ended)] {
        try {
            job->made = RebuildWorking(*source, *working, job->recipe.threshold,
                                       job->recipe.cleanup, job->recipe.alphaKept, &job->cancelled);
        } catch (...) {
            job->error = std::current_exception();
        }
        job->finished = true;
        ended();
    });
}

// A rebuild already taken by Working or Save may still report its end, after
// a newer one started: that one is not waited for here.
bool TImageSession::EndCatchUp()
{
    if (!Busy() && catchUp_ && catchUp_->finished) JoinCatchUp();
    return !upToDate_;
}

void TImageSession::CancelCatchUp()
{
    if (catchUp_) catchUp_->cancelled = true;
}

void TImageSession::JoinCatchUp()
{
    if (!catchUp_) return;
    const std::unique_ptr<CatchUp> job = std::move(catchUp_);
    job->thread.join();
    if (job->error) {
        working_->ClearChunks();
        std::rethrow_exception(job->error);
    }
    if (job->made && !job->cancelled && made_ == job->recipe) upToDate_ = true;
}

void TImageSession::FinishWorking()
{
    JoinCatchUp();
    if (upToDate_ || !made_) return;
    try {
        RebuildWorking(*source_, *working_, made_->threshold, made_->cleanup, made_->alphaKept,
                       nullptr);
    } catch (...) {
        working_->ClearChunks();
        throw;
    }
    upToDate_ = true;
}

// While a job runs it holds the working image, and brings it up to date
// itself.
const TPNGObject& TImageSession::Working()
{
    if (!Busy()) FinishWorking();
    return *working_;
}

// --- what the view shows -----------------------------------------------------------

void TImageSession::MakeShown(const TPNGObject& part, TPNGObject& shown) const
{
    if (!made_) {
        shown.ClearChunks();  // a failed step shows nothing
        return;
    }
    if (made_->alphaKept)
        ApplyThreshold(part, shown, made_->threshold, made_->cleanup);
    else
        ApplyThresholdOpaque(part, shown, made_->threshold, made_->cleanup);
}

bool TImageSession::ShowsWholeImage(const ViewPlace& place, bool original) const
{
    const bool bleeds = made_ && made_->cleanup.fill == HiddenFill::Bleed;
    return shell_->IsEmpty() || !TViewPreview::Reaches(ShownSource(), place) ||
           (bleeds && !original);
}

ViewPart TImageSession::Part(const ViewPlace& place, bool original)
{
    if (!HasImage()) return {};
    if (!ShowsWholeImage(place, original)) {
        const auto make = [this, original](const TPNGObject& part, TPNGObject& shown) {
            if (original)
                shown.CopyFrom(&part);
            else
                MakeShown(part, shown);
        };
        // A frame has the image's format, so the image's shell (with its
        // gamma) serves every frame.
        const std::optional<ViewPart> part =
            preview_.Show(ShownSource(), *shell_, place, 2 * shownChanges_ + original, make);
        if (part) return *part;
    }
    const std::pair<uint64_t, bool> of{shownChanges_, original};
    if (wholeShownOf_ != of) {
        if (!original && Busy()) return {};  // the job brings it up to date
        if (!original) FinishWorking();
        wholeShownOf_.reset();
        wholeShown_.CopyFrom(original ? &ShownSource() : &FrameOf(*working_, shownFrame_));
        ApplyViewGamma(&wholeShown_);
        wholeShownOf_ = of;
    }
    return {&wholeShown_, place.image};
}

PixelSamples TImageSession::SamplesShown(int32_t x, int32_t y, bool original)
{
    const TPNGObject& shownSource = ShownSource();
    if (original && shell_->IsEmpty()) return SamplesAt(shownSource, x, y);
    const bool bleeds = made_ && made_->cleanup.fill == HiddenFill::Bleed;
    if (!original && (bleeds || shell_->IsEmpty())) {
        const TPNGObject& working = FrameOf(Working(), shownFrame_);
        return working.IsEmpty() ? PixelSamples{} : SamplesAt(working, x, y);
    }
    const int32_t column[] = {x};
    const int32_t row[] = {y};
    SamplePixels(shownSource, *shell_, column, row, pixelPart_);
    if (original) return SamplesAt(pixelPart_, 0, 0);
    MakeShown(pixelPart_, pixelShown_);
    return pixelShown_.IsEmpty() ? PixelSamples{} : SamplesAt(pixelShown_, 0, 0);
}

// --- frames ----------------------------------------------------------------------

int32_t TImageSession::FrameCount() const
{
    if (!HasImage()) return 0;
    return std::max<int32_t>(int32_t(FramesOf(*source_)), 1);
}

bool TImageSession::ShowFrame(int32_t index)
{
    const int32_t count = FrameCount();
    if (count == 0) return false;
    const int32_t frame = ((index % count) + count) % count;
    if (frame == shownFrame_) return false;
    shownFrame_ = frame;
    ++shownChanges_;
    preview_.Forget();  // its reduced copy is of the frame shown before
    wholeShownOf_.reset();
    return true;
}

// Players stretch delays too short to show; a timer of 0 would keep the
// window busy.
int32_t TImageSession::FrameDelay() const
{
    constexpr int32_t kShortestDelay = 10;
    const std::vector<TChunkfcTL*> frames = AnimationFrames(*source_);
    if (size_t(shownFrame_) >= frames.size()) return 0;
    const TChunkfcTL& control = *frames[size_t(shownFrame_)];
    const int64_t denominator = control.DelayDen == 0 ? 100 : control.DelayDen;
    return std::max(int32_t(int64_t(control.DelayNum) * 1000 / denominator), kShortestDelay);
}

const TPNGObject& TImageSession::ShownSource() const
{
    return FrameOf(*source_, shownFrame_);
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
                MakeImageShell(*opening->source, *opening->shell);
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
    // The opened file's own image data is kept where it is smaller; the
    // writer takes it only when it decodes to the same scanlines.
    const std::string opened = lastResult_.hiddenPixels == 0 ? fileName_ : std::string();
    return StartSave(
        fileName,
        [fileName, options, opened, progress = std::move(progress)](TPNGObject& working) {
            std::optional<StoredImageData> original;
            if (!opened.empty()) original = ReadInputImageData(opened);
            OptimizeOptions withOriginal = options;
            withOriginal.original = original ? &*original : nullptr;
            SaveOptimized(working, fileName, withOriginal, progress);
        },
        options.noInterlace);
}

// What Save writes is the working image in the state the last step left it,
// brought up to date on the job's thread, where the window shows its
// progress.
TImageSession::Job TImageSession::StartSave(const std::string& fileName,
                                            std::function<void(TPNGObject&)> write,
                                            bool noInterlace)
{
    RunPendingStep();
    job_ = JobKind::Save;
    jobFile_ = fileName;
    return {*working_, [this, noInterlace, write = std::move(write)] {
                FinishWorking();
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
        TakeImages(std::move(opening->source), std::move(opening->working),
                   std::move(opening->shell), opening->recipe, opening->guard);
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
    auto shell = std::make_unique<TPNGObject>();
    MakeImageShell(*source, *shell);
    auto working = std::make_unique<TPNGObject>();
    const CleanupResult result = ApplyThreshold(*source, *working, threshold_, cleanup_);
    std::optional<AlphaCounts> counts = AlphaHistogram(*source);
    StaleChunkGuard guard(*source);
    TakeImages(std::move(source), std::move(working), std::move(shell),
               {threshold_, cleanup_, true}, guard);
    lastResult_ = result;
    counts_ = counts;
    fileName_.clear();
    saved_.reset();
}

// A rebuild that runs still reads the images it replaces.
void TImageSession::TakeImages(std::unique_ptr<TPNGObject> source,
                               std::unique_ptr<TPNGObject> working,
                               std::unique_ptr<TPNGObject> shell, const Recipe& recipe,
                               StaleChunkGuard guard)
{
    CancelCatchUp();
    if (catchUp_) catchUp_->thread.join();
    catchUp_.reset();
    pending_.reset();
    source_ = std::move(source);
    working_ = std::move(working);
    shell_ = std::move(shell);
    guard_ = guard;
    staleChunks_.clear();
    alphaKept_ = recipe.alphaKept;
    made_ = recipe;
    upToDate_ = true;
    ++shownChanges_;
    preview_.Forget();
    wholeShown_.ClearChunks();
    wholeShownOf_.reset();
    pixelPart_.ClearChunks();
    shownFrame_ = 0;
}

TImageSession::Copied TImageSession::Copy()
{
    RunPendingStep();
    FinishWorking();
    if (FramesOf(*source_) > 0) return CopyFrame();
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

namespace draxl {

// The frame shown alone: a clipboard holds one picture.
TImageSession::Copied TImageSession::CopyFrame()
{
    copiedFrame_.CopyFrom(&FrameOf(*working_, shownFrame_));
    DropAnimation(copiedFrame_);
    guard_.DropFrom(copiedFrame_);
    TMemoryStream stream;
    if (alphaKept_) {
        WriteQuickImage(copiedFrame_, stream);
    } else {
        TPNGObject withAlpha;
        ApplyToolLimits(withAlpha, WindowPlaneLimit());
        ApplyThreshold(ShownSource(), withAlpha, threshold_, cleanup_);
        DropAnimation(withAlpha);
        guard_.DropFrom(withAlpha);
        WriteQuickImage(withAlpha, stream);
    }
    return {copiedFrame_, stream.Bytes()};
}

}  // namespace draxl
