// One read or write of an image on a worker thread, so that the window keeps
// repainting while a large file is decoded or compressed. The image's
// progress reaches the UI thread as signals; an error reaches it as the
// exception the work raised.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <exception>
#include <functional>
#include <utility>

namespace draxl {

class TPNGObject;

class TFileJob : public QObject {
    Q_OBJECT
public:
    explicit TFileJob(QObject* parent);
    ~TFileJob() override;  // waits for a running job

    // Runs work on a worker thread. work may touch image and nothing else the
    // UI thread uses until Finished.
    void Start(TPNGObject& image, std::function<void()> work);
    void Wait();
    // Reports done of total steps of a job that counts steps rather than
    // the image's rows; work calls it on the worker thread.
    void ReportSteps(int done, int total);
    // The error the last job raised, if any; taking it clears it.
    std::exception_ptr TakeError() { return std::exchange(error_, nullptr); }

signals:
    void Progress(int rowsDone, int rowsTotal);
    // The rows are all but done: the writer reports its rows in equal batches
    // while it filters them, then compresses them all in one call that
    // reports nothing, so once the next batch would end the rows, what
    // follows is compression. Sent once per job, after its Progress.
    void RowsComplete();
    void Finished();

private:
    void ReportProgress(int rowsDone, int rowsTotal);
    void Done();

    QFutureWatcher<void> watcher_;
    TPNGObject* image_ = nullptr;
    std::exception_ptr error_;
    // Touched by the worker thread only.
    int reportedPermille_ = -1;
    int firstBatch_ = 0;
    bool rowsComplete_ = false;
};

}  // namespace draxl
