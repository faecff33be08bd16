// What a batch tells the person running it, from every worker thread: one
// line per failure or note, and on a terminal a progress line kept up to date.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <string>

namespace draxl {

class BatchReport {
public:
    BatchReport(std::ostream& err, bool showProgress, size_t fileCount);

    void Failure(const std::string& fileName, const std::string& message);
    void Note(const std::string& fileName, const std::string& message);
    // stage is what is being done to fileName ("reading", "saving").
    void Progress(const std::string& fileName, const char* stage, int32_t rowsDone,
                  int32_t rowsTotal);
    void FileDone();
    // Clears the progress line.
    void Finish();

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
    mutable std::mutex mutex_;
    size_t filesDone_ = 0;
    bool failed_ = false;
    int lastPercent_ = -1;
    size_t shownWidth_ = 0;  // characters of the progress line on screen
};

}  // namespace draxl
