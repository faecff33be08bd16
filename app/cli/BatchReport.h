// What a batch tells the person running it, from every worker thread: one
// line per failure or note, and on a terminal a progress line kept up to date.
// Names and messages are shown with their control characters escaped, so
// that a file's name can neither fake a line nor drive the terminal.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <string>

namespace draxl {

// How a file ended. Unchanged: written, but nothing in it was below the
// threshold for the clean-up to change.
enum class FileOutcome { Written, Unchanged, Failed };

class BatchReport {
public:
    // A quiet report says nothing but failures.
    BatchReport(std::ostream& err, bool showProgress, size_t fileCount, bool quiet = false);

    void Failure(const std::string& fileName, const std::string& message);
    void Note(const std::string& fileName, const std::string& message);
    // stage is what is being done to fileName ("reading", "saving").
    void Progress(const std::string& fileName, const char* stage, int32_t rowsDone,
                  int32_t rowsTotal);
    void FileDone(FileOutcome outcome);
    // Clears the progress line.
    void Finish();
    // "N written, N unchanged, N failed", unless quiet.
    void Summary();

    bool ShowsProgress() const { return showProgress_; }
    bool HadFailure() const;

private:
    void ClearProgressLine();
    // Rewrites the progress line as the files done so far and what.
    void ShowProgress(const std::string& what);
    void Line(const std::string& fileName, const std::string& message);
    void Put(const std::string& text);

    std::ostream& err_;
    const bool showProgress_;
    const size_t fileCount_;
    const bool quiet_;
    size_t outcomes_[3] = {};  // by FileOutcome
    mutable std::mutex mutex_;
    size_t filesDone_ = 0;
    bool failed_ = false;
    int lastPercent_ = -1;
    size_t shownWidth_ = 0;  // characters of the progress line on screen
};

}  // namespace draxl
