// The worker-thread job behind opening and saving: progress reaches the UI
// thread thinned out and in order, a plain save's compression is estimated,
// and an error comes back as it was raised.
#include <QSignalSpy>
#include <QThread>
#include <algorithm>

#include "WindowTestSupport.h"
#include "app/ui/FileJob.h"
#include "app/ui/SaveProgress.h"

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

    // A plain save's bar: its rows' filtering, then an estimate that moves
    // while the one compression call runs, never back and never to the end
    // before the image data is written.
    void saveProgressFiltersThenEstimatesTheCompression()
    {
        TFileJob job(nullptr);
        TPNGObject image;
        // Each Progress in thousandths, -1 for Compressing.
        std::vector<int> events;
        QObject::connect(&job, &TFileJob::Progress, [&](int done, int total) {
            QCOMPARE(total, SaveProgress::kScale);
            events.push_back(done);
        });
        QObject::connect(&job, &TFileJob::Compressing, [&] { events.push_back(-1); });
        QSignalSpy finished(&job, &TFileJob::Finished);
        constexpr int kRows = 1000;
        job.StartSave(image, [&image] {
            for (int row = 10; row < kRows; row += 10) image.OnProgress(row, kRows);
            // A second's worth of compression at the first guess's rate,
            // of which a part passes.
            image.OnCompressing(uint64_t(SaveProgress::kCompressBytesPerSecond));
            QThread::msleep(600);
            image.OnProgress(kRows, kRows);
        });
        QVERIFY(finished.wait(10000));
        QCoreApplication::processEvents();
        QVERIFY(!image.OnProgress && !image.OnCompressing);
        const auto compressing = std::find(events.begin(), events.end(), -1);
        QVERIFY(compressing != events.begin() && compressing != events.end());
        QCOMPARE(std::count(events.begin(), events.end(), -1), 1);
        events.erase(compressing);
        QVERIFY(std::is_sorted(events.begin(), events.end(), std::less_equal<>()));
        QVERIFY(*(compressing - 1) <= SaveProgress::kFiltered);
        QCOMPARE(*compressing, SaveProgress::kFiltered);
        QCOMPARE(events.back(), SaveProgress::kImageDataWritten);
        const auto estimates = std::count_if(events.begin(), events.end(), [](int permille) {
            return permille > SaveProgress::kFiltered && permille < SaveProgress::kImageDataWritten;
        });
        QVERIFY2(estimates >= 2, qPrintable(QString::number(estimates)));
    }

    // The estimate after seconds of a compression expected to take 10:
    // at its pace for most of the way, then slower and slower, never done.
    void compressionEstimateKeepsPaceThenSlowsWithoutEnd_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("least");
        QTest::addColumn<int>("most");
        constexpr int from = SaveProgress::kFiltered;
        constexpr int span = SaveProgress::kImageDataWritten - from;
        QTest::newRow("start") << 0.0 << from << from;
        QTest::newRow("half") << 5.0 << from + span / 2 - 1 << from + span / 2;
        QTest::newRow("expected time") << 10.0 << from + span * 8 / 10 << from + span * 9 / 10;
        QTest::newRow("five times") << 50.0 << from + span * 97 / 100 << from + span - 1;
        QTest::newRow("forever") << 1e12 << from + span - 1 << from + span - 1;
    }

    void compressionEstimateKeepsPaceThenSlowsWithoutEnd()
    {
        QFETCH(double, seconds);
        QFETCH(int, least);
        QFETCH(int, most);
        const int shown =
            SaveProgress::Compressing(SaveProgress::kFiltered, seconds, 10'000'000, 1e6);
        QVERIFY2(shown >= least && shown <= most, qPrintable(QString::number(shown)));
    }

    void compressionEstimateRisesAndStopsShortOfTheEnd()
    {
        int last = SaveProgress::kFiltered;
        for (double seconds = 0; seconds < 1000; seconds += 0.25) {
            const int shown =
                SaveProgress::Compressing(SaveProgress::kFiltered, seconds, 1 << 20, 1e5);
            QVERIFY(shown >= last && shown < SaveProgress::kImageDataWritten);
            last = shown;
        }
        // Nothing to compress, or no rate yet, still leaves the end to the file.
        QVERIFY(SaveProgress::Compressing(10, 1.0, 0, 1e6) < SaveProgress::kImageDataWritten);
        QVERIFY(SaveProgress::Compressing(10, 1.0, 100, 0) < SaveProgress::kImageDataWritten);
        QCOMPARE(SaveProgress::Filtering(500, 1000), SaveProgress::kFiltered / 2);
        QCOMPARE(SaveProgress::Filtering(0, 0), 0);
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
