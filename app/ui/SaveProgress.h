// How far a plain save has got, in thousandths, for the window's bar.
// Filtering the rows is measured as it goes. The image data is then
// compressed in one call that reports nothing, and takes about 95 % of the
// time of a large photo, so its share is estimated from the bytes it takes
// and the rate compression ran at; writing the chunks takes the rest.
#pragma once

#include <cstdint>

namespace draxl {

struct SaveProgress {
    static constexpr int kScale = 1000;
    // Every row filtered: about the filtering's share of a large photo's save.
    static constexpr int kFiltered = 50;
    // The image data written; the last chunks and the file's end follow, so
    // the bar never shows all done before the file is.
    static constexpr int kImageDataWritten = 990;
    // Level 9 on a photo on our 2-core machines, as first guess before the
    // window has seen one of its own saves.
    static constexpr double kCompressBytesPerSecond = 6e6;

    static int Filtering(int rowsDone, int rowsTotal);
    // While compressing bytes for seconds at bytesPerSecond, from the share
    // from shown when it began: at the rate's pace for most of the way, then
    // slower and slower, so that a slower compression still moves the bar but
    // it never reaches kImageDataWritten.
    static int Compressing(int from, double seconds, uint64_t bytes, double bytesPerSecond);
};

}  // namespace draxl
