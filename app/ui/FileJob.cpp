#include "app/ui/FileJob.h"

#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "png/png.h"

namespace draxl {

TFileJob::TFileJob(QObject* parent) : QObject(parent)
{
    connect(&watcher_, &QFutureWatcher<void>::finished, this, &TFileJob::Done);
}

TFileJob::~TFileJob()
{
    Wait();
}

void TFileJob::Start(TPNGObject& image, std::function<void()> work)
{
    image_ = &image;
    reportedPermille_ = -1;
    firstBatch_ = 0;
    rowsComplete_ = false;
    image.OnProgress = [this](int32_t rowsDone, int32_t rowsTotal) {
        ReportProgress(rowsDone, rowsTotal);
    };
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
    QMetaObject::invokeMethod(
        this, [this, done, total] { emit Progress(done, total); }, Qt::QueuedConnection);
}

// Called on the worker thread for every batch of rows; only a change of a
// tenth of a percent crosses to the UI thread, so large images do not flood
// its queue.
void TFileJob::ReportProgress(int rowsDone, int rowsTotal)
{
    if (firstBatch_ == 0) firstBatch_ = std::max(rowsDone, 1);
    const int permille = rowsTotal > 0 ? static_cast<int>(int64_t{rowsDone} * 1000 / rowsTotal) : 0;
    if (permille != reportedPermille_) {
        reportedPermille_ = permille;
        QMetaObject::invokeMethod(
            this, [this, rowsDone, rowsTotal] { emit Progress(rowsDone, rowsTotal); },
            Qt::QueuedConnection);
    }
    if (rowsComplete_ || int64_t{rowsDone} + firstBatch_ < rowsTotal) return;
    rowsComplete_ = true;
    QMetaObject::invokeMethod(this, &TFileJob::RowsComplete, Qt::QueuedConnection);
}

void TFileJob::Done()
{
    image_->OnProgress = nullptr;
    image_ = nullptr;
    emit Finished();
}

}  // namespace draxl
