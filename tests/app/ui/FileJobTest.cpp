// The worker-thread job behind opening and saving: progress reaches the UI
// thread thinned out and in order, and an error comes back as it was raised.
#include <QSignalSpy>

#include "WindowTestSupport.h"
#include "app/ui/FileJob.h"

using namespace draxl;
using namespace draxl::test;

class FileJobTest : public QObject {
    Q_OBJECT

private slots:
    void progressArrivesThinnedOutAndEndsComplete()
    {
        TFileJob job(nullptr);
        TPNGObject image;
        QSignalSpy progress(&job, &TFileJob::Progress);
        QSignalSpy finished(&job, &TFileJob::Finished);
        constexpr int kRows = 100000;
        job.Start(image, [&image] {
            for (int row = 1; row <= kRows; ++row) image.OnProgress(row, kRows);
        });
        QVERIFY(finished.wait(10000));
        QCoreApplication::processEvents();
        QVERIFY(progress.count() <= 1001);
        QCOMPARE(progress.last().at(0).toInt(), kRows);
        QCOMPARE(progress.last().at(1).toInt(), kRows);
        QVERIFY(!image.OnProgress);
        QVERIFY(!job.TakeError());
    }

    // Rows come in equal batches; once the next batch would end them, the
    // rest of the job is the compression.
    void rowsCompleteFollowsTheLastBatch_data()
    {
        QTest::addColumn<int>("batch");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("lastBatchReported");
        QTest::newRow("rows left over") << 7 << 100 << 98;
        QTest::newRow("batches fill the rows") << 10 << 100 << 90;
        QTest::newRow("one row a batch") << 1 << 100000 << 99999;
    }

    void rowsCompleteFollowsTheLastBatch()
    {
        QFETCH(int, batch);
        QFETCH(int, total);
        QFETCH(int, lastBatchReported);
        TFileJob job(nullptr);
        TPNGObject image;
        // The rows of each Progress in order, -1 for RowsComplete.
        std::vector<int> events;
        QObject::connect(&job, &TFileJob::Progress, [&](int done, int) { events.push_back(done); });
        QObject::connect(&job, &TFileJob::RowsComplete, [&] { events.push_back(-1); });
        QSignalSpy finished(&job, &TFileJob::Finished);
        job.Start(image, [&] {
            for (int row = batch; row < total; row += batch) image.OnProgress(row, total);
            image.OnProgress(total, total);
        });
        QVERIFY(finished.wait(10000));
        QCoreApplication::processEvents();
        const auto complete = std::find(events.begin(), events.end(), -1);
        QVERIFY(complete != events.begin() && complete != events.end());
        QCOMPARE(std::count(events.begin(), events.end(), -1), 1);
        // Thinned out reports may hide the last batch, never more than a
        // thousandth of the rows.
        const int before = *(complete - 1);
        QVERIFY(before <= lastBatchReported && before > lastBatchReported - total / 1000 - 1);
        QCOMPARE(events.back(), total);
    }

    void errorComesBackToTheUiThread()
    {
        TFileJob job(nullptr);
        TPNGObject image;
        QSignalSpy finished(&job, &TFileJob::Finished);
        job.Start(image, [&image] { ReadFile(image, QStringLiteral("/nonexistent/x.png")); });
        QVERIFY(finished.wait(10000));
        const std::exception_ptr error = job.TakeError();
        QVERIFY(error);
        QVERIFY_THROWS_EXCEPTION(EFOpenError, std::rethrow_exception(error));
        QVERIFY(!job.TakeError());
    }
};

DRAXL_WINDOW_TEST_MAIN(FileJobTest)
#include "FileJobTest.moc"
