#include "app/ui/SaveProgress.h"

#include <algorithm>

namespace draxl {

namespace {

// The share of the estimated time passed up to which the bar keeps pace.
constexpr double kSteadyPart = 0.7;

// The estimate's fraction done after elapsed of the expected time: itself up
// to kSteadyPart, then a tail of the same slope that slows down without end
// and stays below 1 (at 2 times the expected time 0.94, at 5 times 0.98).
double EasedFraction(double elapsed)
{
    if (elapsed <= kSteadyPart) return std::max(elapsed, 0.0);
    const double beyond = (elapsed - kSteadyPart) / (1 - kSteadyPart);
    return kSteadyPart + (1 - kSteadyPart) * beyond / (1 + beyond);
}

}  // namespace

int SaveProgress::Filtering(int rowsDone, int rowsTotal)
{
    if (rowsTotal <= 0) return 0;
    return static_cast<int>(int64_t{kFiltered} * std::clamp(rowsDone, 0, rowsTotal) / rowsTotal);
}

int SaveProgress::Compressing(int from, double seconds, uint64_t bytes, double bytesPerSecond)
{
    const int span = kImageDataWritten - from;
    if (span <= 1) return std::max(from, kImageDataWritten - 1);
    const double expected = bytesPerSecond > 0 ? double(bytes) / bytesPerSecond : 0;
    const double fraction = expected > 0 ? EasedFraction(seconds / expected) : 1.0;
    return from + std::min(span - 1, static_cast<int>(span * fraction));
}

}  // namespace draxl
