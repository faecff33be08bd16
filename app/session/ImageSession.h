// The window's document, free of widgets: the image as opened, its working
// copy, the threshold and clean-up that make one from the other, what Save
// writes, and whether that differs from what was last opened or saved. The
// window drives it and shows what its calls return.
//
// Steps: a change of the threshold or the clean-up requests a step; requests
// merge until the caller runs the pending step, so a slider dragged over a
// large image never queues up work. A step costs what the view shows: the
// view's part is made at the newest threshold (Part), the count comes from
// the histogram counted at open, and the whole working image is brought up
// to date later, on a thread of its own (StartCatchUp), or when Save, Copy or
// Working asks for it first. Bleed, whose colours come from anywhere in the
// image, rebuilds the whole working image at each step.
//
// Jobs: opening and saving run in two phases. Begin… returns the work for a
// worker thread, which touches only the images the job names; until EndJob
// the session is Busy and refuses steps and pastes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/session/ViewPreview.h"
#include "app/tool/AlphaCleanup.h"
#include "app/tool/AlphaHistogram.h"
#include "app/tool/FailureWords.h"
#include "app/tool/PixelSamples.h"
#include "app/tool/StaleChunks.h"

namespace draxl {

class TPNGObject;
struct OptimizeOptions;

class TImageSession {
public:
    // What a request did.
    enum class Request {
        Ignored,  // no image, or a job holds it: nothing to do
        Merged,   // a step was pending already and now does this one
        Queued,   // the first pending step: the caller runs RunPendingStep later
    };

    // A step that ran: the working image was rebuilt with threshold, opaque
    // or with its alpha kept, and result counts what the clean-up did.
    struct StepDone {
        int32_t threshold = 0;
        bool alphaKept = true;
        CleanupResult result;
    };

    // Work for a worker thread and the image whose rows report its progress.
    struct Job {
        TPNGObject& image;
        std::function<void()> run;
    };

    // Both images empty; the threshold 0 and the clean-up blackening.
    TImageSession();
    ~TImageSession();
    TImageSession(const TImageSession&) = delete;
    TImageSession& operator=(const TImageSession&) = delete;

    const TPNGObject& Source() const { return *source_; }
    // The working image, brought up to date first unless a job holds it; a
    // rebuild that fails leaves it empty and raises.
    const TPNGObject& Working();
    bool HasImage() const;
    // There is a working image to save or copy: no step failed since the
    // last open or paste, or one succeeded after it.
    bool HasWorkingImage() const { return HasImage() && made_.has_value(); }
    int32_t Threshold() const { return threshold_; }
    const CleanupOptions& Cleanup() const { return cleanup_; }
    // Whether what Save writes keeps the alpha: an open, a paste or a mouse
    // release keeps it, a change of the threshold by keyboard or drag drops it.
    bool SaveKeepsAlpha() const { return alphaKept_; }
    // What the last step (or the open or paste) did.
    const CleanupResult& LastResult() const { return lastResult_; }
    // The source's pixels per alpha value; nothing where it has no alpha.
    const std::optional<AlphaCounts>& Counts() const { return counts_; }
    // The threshold changes the image: it has an alpha channel or
    // transparent palette entries.
    bool ThresholdApplies() const { return counts_.has_value(); }
    bool Busy() const { return job_ != JobKind::None; }
    // The working image differs from what was last opened or saved: it was
    // made with another threshold, clean-up or alpha rule, a step failed, or
    // it was pasted and never saved. A threshold moved away and back does
    // not count.
    bool Modified() const;

    // The threshold (clamped to 0..255) moved by keyboard or drag: an opaque
    // preview. Kept even when ignored, for the next open or paste.
    Request ChangeThreshold(int32_t threshold);
    // The mouse was released over the slider: the working image keeps its
    // alpha.
    Request ReleaseThreshold();
    // Sets what Save writes without touching the threshold: the working
    // image with its alpha, as after a mouse release, or opaque, as after a
    // keyboard change.
    Request KeepAlpha(bool keep);
    // Other clean-up options: the working image is rebuilt with the same
    // rule for the alpha as the last step, as this is no change of the
    // threshold. Kept even when ignored.
    Request ChangeCleanup(const CleanupOptions& options);
    // Runs the pending step, if any. A step that fails leaves the working
    // image empty, so nothing half made is shown or saved, and raises; the
    // source stays and the next step rebuilds it.
    std::optional<StepDone> RunPendingStep();

    // What the view draws at place: the working image's pixels there, or
    // the image's as opened when original, ready to be drawn (the file's
    // gamma applied). Where no part can show place (an enlargement, Bleed,
    // keyed pixels reduced) it is the whole working image, brought up to date
    // first unless a job holds it.
    ViewPart Part(const ViewPlace& place, bool original);
    // The samples of pixel (x, y) inside the frame shown, as Part shows it.
    PixelSamples SamplesShown(int32_t x, int32_t y, bool original);

    // An animation's frames, 1 for a still image (or none without one). The
    // view shows one frame at a time, its own pixels at its own size, not
    // the canvas a player composes; an open or paste shows the first.
    int32_t FrameCount() const;
    int32_t ShownFrame() const { return shownFrame_; }
    // Shows frame index, counted round the frames either way, so that next
    // and previous wrap; whether the frame shown changed.
    bool ShowFrame(int32_t index);
    // How long the frame shown stays when playing, in milliseconds.
    int32_t FrameDelay() const;
    // The frame shown of the image as opened: the image itself for a still
    // image, or a first frame that is the image.
    const TPNGObject& ShownSource() const;

    // Starts bringing the working image up to date on a thread of its own,
    // unless it is, a rebuild runs already or a job holds the images; ended
    // is called on that thread once it stops. The next step cancels it.
    void StartCatchUp(std::function<void()> ended);
    // Takes what the rebuild that ended made, on the caller's thread; a
    // rebuild that failed raises, and the working image is made again when
    // it is next needed. Whether the working
    // image is still behind (a step came meanwhile); nothing while a job
    // holds the images, which takes the rebuild itself.
    bool EndCatchUp();
    // The working image holds the last step's pixels.
    bool UpToDate() const { return upToDate_; }

    // The jobs start only when the session is not Busy.
    //
    // Reads fileName into new images made with the threshold and clean-up of
    // now; they replace the session's only when the whole file was read. The
    // returned work raises what reading raises.
    Job BeginOpen(const std::string& fileName);
    // Writes what Save writes to fileName, after any pending step, at the
    // strongest deflate level.
    Job BeginSave(const std::string& fileName);
    // The same pixels as Save, as small as the library makes them; progress
    // is called on the worker with the optimiser's steps.
    Job BeginSaveOptimised(const std::string& fileName, const OptimizeOptions& options,
                           std::function<void(int32_t done, int32_t total)> progress);
    // What an ended job leaves to tell: an open's notes of the chunks it
    // dropped to keep the file valid, what reading met, for the words of a
    // failure, and the types of the chunks a save left out because they
    // describe the image as opened, which the working image no longer is
    // (StaleChunks.h).
    struct JobEnd {
        std::vector<std::string> notes;
        SourceFacts source;
        std::vector<std::string> staleChunks;
    };
    // The job ended: an open that succeeded hands over its images, one that
    // failed leaves the session as it was; a save that succeeded is what was
    // last saved.
    JobEnd EndJob(bool succeeded);
    // The file the images were last opened from or saved to; empty for a
    // pasted image that was never saved.
    const std::string& FileName() const { return fileName_; }

    // Replaces the images with a pasted one: a PNG file's bytes, read as a
    // file is opened, or the library clipboard's image when png is empty. A
    // paste that fails raises and leaves the session as it was.
    void Paste(std::span<const uint8_t> png);

    // What Copy hands over, after any pending step: the frame shown of the
    // working image (an animation's first frame without the others), and
    // the same as a PNG file with its alpha whether or not the last step
    // dropped it, written fast, for handing over rather than keeping. Like a
    // save, it leaves out the chunks that describe the image as opened.
    struct Copied {
        TPNGObject& image;
        std::vector<uint8_t> pngWithAlpha;
    };
    Copied Copy();

private:
    enum class Step { Opaque, AlphaKept };
    enum class JobKind { None, Open, Save };
    struct Opening;
    // What a working image was made with, which decides its pixels.
    struct Recipe {
        int32_t threshold = 0;
        CleanupOptions cleanup;
        bool alphaKept = true;
        bool operator==(const Recipe&) const = default;
    };
    Recipe Current() const { return {threshold_, cleanup_, alphaKept_}; }

    struct CatchUp;
    Request RequestStep(Step step);
    // Waits for a rebuild that runs and takes what it made; a cancelled one
    // is dropped, one that failed leaves the working image empty and raises.
    // Neither touches what the window reads while a job runs (made_): the
    // next call tries again.
    void JoinCatchUp();
    void CancelCatchUp();
    // Brings working_ up to date by made_, or leaves it empty and raises.
    void FinishWorking();
    // What the last step's recipe makes of part of the source.
    void MakeShown(const TPNGObject& part, TPNGObject& shown) const;
    bool ShowsWholeImage(const ViewPlace& place, bool original) const;
    // working was made from source by recipe, keeping the alpha.
    void TakeImages(std::unique_ptr<TPNGObject> source, std::unique_ptr<TPNGObject> working,
                    std::unique_ptr<TPNGObject> shell, const Recipe& recipe, StaleChunkGuard guard);
    Job StartSave(const std::string& fileName, std::function<void(TPNGObject&)> write,
                  bool noInterlace = false);
    // Drops from the working image the chunks guard_ finds stale, to be told
    // by the next save.
    void LeaveOutStaleChunks(bool noInterlace);
    Copied CopyFrame();

    std::unique_ptr<TPNGObject> source_;
    std::unique_ptr<TPNGObject> working_;
    StaleChunkGuard guard_;  // of the source
    // Left out of the working image by a save and not yet told, as a save
    // that failed leaves them out too.
    std::vector<std::string> staleChunks_;
    int32_t threshold_ = 0;
    CleanupOptions cleanup_;
    bool alphaKept_ = true;
    CleanupResult lastResult_;
    std::optional<AlphaCounts> counts_;
    std::optional<Step> pending_;

    JobKind job_ = JobKind::None;
    std::unique_ptr<Opening> opening_;  // an open's images until EndJob
    std::string jobFile_;
    std::string fileName_;
    // The working image's recipe (none after a failed step) and that of the
    // image last opened or saved (none after a paste).
    std::optional<Recipe> made_ = Recipe{};
    std::optional<Recipe> saved_ = Recipe{};

    // working_ holds made_'s pixels; otherwise the catch-up or Working
    // makes them.
    bool upToDate_ = true;
    std::unique_ptr<CatchUp> catchUp_;
    // The source's chunks at 1 x 1 pixels, for the parts the view shows.
    std::unique_ptr<TPNGObject> shell_;
    TViewPreview preview_;
    // Counts the changes of what the view shows, so parts are made again.
    uint64_t shownChanges_ = 0;
    // The whole image the view shows where no part can, and what it is of.
    TPNGObject wholeShown_;
    std::optional<std::pair<uint64_t, bool>> wholeShownOf_;
    // One pixel's part, for SamplesShown.
    TPNGObject pixelPart_;
    TPNGObject pixelShown_;
    int32_t shownFrame_ = 0;
    // The working frame shown, alone, for Copy.
    TPNGObject copiedFrame_;
};

}  // namespace draxl
