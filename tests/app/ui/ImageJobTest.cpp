// The worker-thread job behind opening and saving: progress reaches the UI
// thread thinned out and in order, and an error comes back as it was raised.
#include <QSignalSpy>

#include "WindowTestSupport.h"
#include "app/ui/ImageJob.h"

using namespace draxl;
using namespace draxl::test;

class ImageJobTest : public QObject {
    Q_OBJECT

private slots:
    void progressArrivesThinnedOutAndEndsComplete()
    {
        TImageJob job(nullptr);
        TPNGObject image;
        QSignalSpy progress(&job, &TImageJob::Progress);
        QSignalSpy finished(&job, &TImageJob::Finished);
        // The loop below makes 100000 progress calls, but at most 1001 Progress signals may
        // arrive, so the job has to drop most of them while still passing on the final call with
        // row equal to kRows.
        constexpr int kRows = 100000;
        job.Start(image, [&image] {
            for (int row = 1; row <= kRows; ++row) image.OnProgress(row, kRows);
        });
        QVERIFY(finished.wait(10000));
        // Any Progress signal still queued when Finished arrives is delivered here, before the
        // signals are counted.
        QCoreApplication::processEvents();
        QVERIFY(progress.count() <= 1001);
        QCOMPARE(progress.last().at(0).toInt(), kRows);
        QCOMPARE(progress.last().at(1).toInt(), kRows);
        // The progress callback that Start installed on the image must be cleared once the job
        // ends.
        QVERIFY(!image.OnProgress);
        QVERIFY(!job.TakeError());
    }

    void errorComesBackToTheUiThread()
    {
        TImageJob job(nullptr);
        TPNGObject image;
        QSignalSpy finished(&job, &TImageJob::Finished);
        job.Start(image, [&image] { ReadFile(image, QStringLiteral("/nonexistent/x.png")); });
        QVERIFY(finished.wait(10000));
        // TakeError hands over the exception raised inside the worker lambda; it must still be an
        // EFOpenError when rethrown on this thread, and a second call returns nothing.
        const std::exception_ptr error = job.TakeError();
        QVERIFY(error);
        QVERIFY_THROWS_EXCEPTION(EFOpenError, std::rethrow_exception(error));
        QVERIFY(!job.TakeError());
    }
};

DRAXL_WINDOW_TEST_MAIN(ImageJobTest)
#include "ImageJobTest.moc"
