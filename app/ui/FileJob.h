// One read or write of an image on a worker thread, so that the window keeps
// repainting while a large file is decoded or compressed. The image's
// progress reaches the UI thread as signals; an error reaches it as the
// exception the work raised.
#pragma once

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QObject>
#include <QTimer>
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

    // Runs work on a worker thread; Progress counts the image's rows. work
    // may touch image and nothing else the UI thread uses until Finished.
    void Start(TPNGObject& image, std::function<void()> work);
    // The same for work that writes image plainly: Progress counts
    // thousandths of the whole save, its compression estimated.
    void StartSave(TPNGObject& image, std::function<void()> work);
    void Wait();
    // Reports done of total steps of a job that counts steps rather than
    // the image's rows; work calls it on the worker thread.
    void ReportSteps(int done, int total);
    // The error the last job raised, if any; taking it clears it.
    std::exception_ptr TakeError() { return std::exchange(error_, nullptr); }

signals:
    // Never less than the last one of the same job.
    void Progress(int done, int total);
    // A plain save's rows are filtered and their compression begins. Sent
    // once per save, after its filtering's Progress.
    void Compressing();
    void Finished();

private:
    void Run(TPNGObject& image, std::function<void()> work);
    void ReportRows(int rowsDone, int rowsTotal);
    void ReportSaveRows(int rowsDone, int rowsTotal);
    void EmitLater(int done, int total);
    void CompressionBegan(uint64_t bytes);
    void CompressionEnded();
    void ShowCompressionEstimate();
    void ShowSaveProgress(int permille);
    void Done();

    QFutureWatcher<void> watcher_;
    TPNGObject* image_ = nullptr;
    std::exception_ptr error_;
    // Touched by the worker thread only.
    int reportedPermille_ = -1;
    // The compression of a plain save, on the UI thread.
    QTimer estimateTicks_;
    QElapsedTimer compressing_;
    uint64_t compressedBytes_ = 0;
    int compressionFrom_ = 0;
    int shown_ = 0;                  // thousandths of the save on the bar
    double compressBytesPerSecond_;  // as the last save compressed
};

}  // namespace draxl
