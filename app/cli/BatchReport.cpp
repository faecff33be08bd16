/*
 * Serialises messages from worker threads onto one error stream under a single mutex. Failures and
 * notes become whole lines, and on a terminal a progress line is redrawn in place and erased
 * before any other line is written. Per-file outcomes are counted for the closing summary, and the
 * failed flag decides the exit status.
 */
#include "app/cli/BatchReport.h"

#include <ios>
#include <ostream>

#include "app/tool/VisibleText.h"

namespace draxl {

// Quiet turns progress off as well, so a quiet report writes only failure lines.
BatchReport::BatchReport(std::ostream& err, bool showProgress, size_t fileCount, bool quiet)
    : err_(err), showProgress_(showProgress && !quiet), fileCount_(fileCount), quiet_(quiet)
{
}

void BatchReport::Failure(const std::string& fileName, const std::string& message)
{
    std::lock_guard lock(mutex_);
    failed_ = true;
    Line(fileName, message);
}

void BatchReport::Note(const std::string& fileName, const std::string& message)
{
    if (quiet_) return;
    std::lock_guard lock(mutex_);
    Line(fileName, message);
}

void BatchReport::Progress(const std::string& fileName, const char* stage, int32_t rowsDone,
                           int32_t rowsTotal)
{
    if (!showProgress_ || rowsTotal <= 0) return;
    // Widened to 64 bits so that rowsDone times 100 cannot overflow; 1500 of 4000 rows gives 37.
    const int percent = static_cast<int>(int64_t{rowsDone} * 100 / rowsTotal);
    std::lock_guard lock(mutex_);
    // Redrawing only when the figure changes keeps the terminal from being
    // flooded by a callback that comes every few rows.
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    ShowProgress(VisibleText(fileName) + " " + stage + " " + std::to_string(percent) + "%");
}

void BatchReport::FileDone(FileOutcome outcome)
{
    std::lock_guard lock(mutex_);
    ++filesDone_;
    // Indexing by the enum's value relies on Written, Unchanged and Failed being 0, 1 and 2, the
    // order Summary reads them in.
    ++outcomes_[static_cast<size_t>(outcome)];
    if (showProgress_) ShowProgress("done");
}

void BatchReport::Finish()
{
    std::lock_guard lock(mutex_);
    ClearProgressLine();
}

void BatchReport::Summary()
{
    if (quiet_) return;
    std::lock_guard lock(mutex_);
    ClearProgressLine();
    Put("draxl: " + std::to_string(outcomes_[0]) + " written, " + std::to_string(outcomes_[1]) +
        " unchanged, " + std::to_string(outcomes_[2]) + " failed\n");
}

bool BatchReport::HadFailure() const
{
    std::lock_guard lock(mutex_);
    return failed_;
}

void BatchReport::ClearProgressLine()
{
    if (shownWidth_ == 0) return;
    Put('\r' + std::string(shownWidth_, ' ') + '\r');
    shownWidth_ = 0;
    // Resetting the last percent makes the next Progress call redraw even when its figure has not
    // changed since the line was erased.
    lastPercent_ = -1;
}

void BatchReport::ShowProgress(const std::string& what)
{
    const std::string text =
        "[" + std::to_string(filesDone_) + "/" + std::to_string(fileCount_) + "] " + what;
    ClearProgressLine();
    Put(text);
    shownWidth_ = text.size();
}

void BatchReport::Line(const std::string& fileName, const std::string& message)
{
    ClearProgressLine();
    Put("draxl: " + VisibleText(fileName) + ": " + VisibleText(message) + '\n');
}

// A message that cannot be written (a closed stderr, a full disk) is lost,
// but it stops neither the work nor the messages after it.
void BatchReport::Put(const std::string& text)
{
    try {
        err_ << text << std::flush;
    } catch (const std::ios_base::failure&) {
    }
    // Clearing the error state lets later messages still be attempted after a failed write.
    err_.clear();
}

}  // namespace draxl
