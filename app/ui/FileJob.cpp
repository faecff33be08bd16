#include "app/ui/FileJob.h"

#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "app/ui/SaveProgress.h"
#include "png/png.h"

namespace draxl {

namespace {

// Often enough for the bar to move smoothly, seldom enough to cost nothing.
constexpr int kEstimateMilliseconds = 100;
// A compression shorter than this says little about the rate of the next.
constexpr qint64 kLeastTimedMilliseconds = 100;

}  // namespace

TFileJob::TFileJob(QObject* parent)
    : QObject(parent), compressBytesPerSecond_(SaveProgress::kCompressBytesPerSecond)
{
    connect(&watcher_, &QFutureWatcher<void>::finished, this, &TFileJob::Done);
    estimateTicks_.setInterval(kEstimateMilliseconds);
    connect(&estimateTicks_, &QTimer::timeout, this, &TFileJob::ShowCompressionEstimate);
}

TFileJob::~TFileJob()
{
    Wait();
}

void TFileJob::Start(TPNGObject& image, std::function<void()> work)
{
    image.OnProgress = [this](int32_t rowsDone, int32_t rowsTotal) {
        ReportRows(rowsDone, rowsTotal);
    };
    Run(image, std::move(work));
}

void TFileJob::StartSave(TPNGObject& image, std::function<void()> work)
{
    image.OnProgress = [this](int32_t rowsDone, int32_t rowsTotal) {
        ReportSaveRows(rowsDone, rowsTotal);
    };
    image.OnCompressing = [this](uint64_t bytes) {
        QMetaObject::invokeMethod(
            this, [this, bytes] { CompressionBegan(bytes); }, Qt::QueuedConnection);
    };
    Run(image, std::move(work));
}

void TFileJob::Run(TPNGObject& image, std::function<void()> work)
{
    image_ = &image;
    reportedPermille_ = -1;
    shown_ = 0;
    compressing_.invalidate();
    watcher_.setFuture(QtConcurrent::run([this, work = std::move(work)] {
        try {
            work();
        } catch (...) {
            error_ = std::current_exception();
        }
    }));
}

void TFileJob::Wait()
{
    watcher_.waitForFinished();
}

void TFileJob::ReportSteps(int done, int total)
{
    EmitLater(done, total);
}

void TFileJob::EmitLater(int done, int total)
{
    QMetaObject::invokeMethod(
        this, [this, done, total] { emit Progress(done, total); }, Qt::QueuedConnection);
}

// Called on the worker thread for every batch of rows; only a change of a
// tenth of a percent crosses to the UI thread, so large images do not flood
// its queue.
void TFileJob::ReportRows(int rowsDone, int rowsTotal)
{
    const int permille = rowsTotal > 0 ? static_cast<int>(int64_t{rowsDone} * 1000 / rowsTotal) : 0;
    if (permille == std::exchange(reportedPermille_, permille)) return;
    EmitLater(rowsDone, rowsTotal);
}

// The writer reports its rows while it filters them, the last one only
// once the compressed image data is written.
void TFileJob::ReportSaveRows(int rowsDone, int rowsTotal)
{
    if (rowsDone >= rowsTotal) {
        QMetaObject::invokeMethod(this, &TFileJob::CompressionEnded, Qt::QueuedConnection);
        return;
    }
    const int permille = SaveProgress::Filtering(rowsDone, rowsTotal);
    if (permille == std::exchange(reportedPermille_, permille)) return;
    QMetaObject::invokeMethod(
        this, [this, permille] { ShowSaveProgress(permille); }, Qt::QueuedConnection);
}

void TFileJob::CompressionBegan(uint64_t bytes)
{
    compressedBytes_ = bytes;
    compressionFrom_ = std::max(shown_, SaveProgress::kFiltered);
    compressing_.start();
    estimateTicks_.start();
    emit Compressing();
    ShowSaveProgress(compressionFrom_);
}

// The rate of this compression is the best guess for the next.
void TFileJob::CompressionEnded()
{
    estimateTicks_.stop();
    if (compressing_.isValid() && compressing_.elapsed() >= kLeastTimedMilliseconds)
        compressBytesPerSecond_ = double(compressedBytes_) * 1000 / double(compressing_.elapsed());
    ShowSaveProgress(SaveProgress::kImageDataWritten);
}

void TFileJob::ShowCompressionEstimate()
{
    const double seconds = double(compressing_.nsecsElapsed()) / 1e9;
    ShowSaveProgress(SaveProgress::Compressing(compressionFrom_, seconds, compressedBytes_,
                                               compressBytesPerSecond_));
}

void TFileJob::ShowSaveProgress(int permille)
{
    if (permille <= shown_) return;
    shown_ = permille;
    emit Progress(permille, SaveProgress::kScale);
}

void TFileJob::Done()
{
    estimateTicks_.stop();
    image_->OnProgress = nullptr;
    image_->OnCompressing = nullptr;
    image_ = nullptr;
    emit Finished();
}

}  // namespace draxl
