/*
 * Chooses a PNG filter type for each scanline and keeps each filtered candidate in its own buffer.
 * The constructor sizes the current scanline, the previous scanline rows_[0] and one candidate row
 * per filter type held in the set. Each candidate row carries its type byte at index 0, ahead of
 * the data. StartScanlines clears the previous row before an image or pass. ChooseFilter then
 * filters the current scanline with each held type, makes it the next scanline's previous row and
 * picks a type by Score.
 */
#include "png/codec/ScanlineFilter.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "png/codec/RowGeometry.h"

namespace draxl {

namespace {

// One bit per filter type 0 to 4; higher bits of filterSet are dropped.
constexpr uint8_t kKnownFilters = 0x1F;

}  // namespace

ScanlineFilter::ScanlineFilter(uint8_t filterSet, int32_t rowBytes, int32_t filterStep)
    : set_(filterSet & kKnownFilters), step_(std::max(filterStep, 1)), lineBytes_(rowBytes)
{
    // The extra byte at index 0 holds the filter type, and the data starts at 1.
    const size_t size = static_cast<size_t>(std::max(rowBytes, 0)) + 1;
    raw_.assign(size, 0);
    rows_[0].assign(size, 0);
    for (int t = 1; t < 5; ++t) {
        if (!Holds(t)) continue;
        rows_[t].resize(size);
        rows_[t][0] = static_cast<uint8_t>(t);
    }
}

void ScanlineFilter::StartScanlines(int32_t lineBytes)
{
    lineBytes_ = lineBytes;
    // The first scanline of an image or pass filters against zeros, as PNG defines for Up, Average
    // and Paeth; lineBytes must not exceed the constructor's rowBytes.
    std::memset(rows_[0].data() + 1, 0, static_cast<size_t>(lineBytes));
}

uint8_t ScanlineFilter::ChooseFilter()
{
    for (int t = 1; t < 5; ++t)
        if (Holds(t)) ComputeCandidate(t);
    // After the swap rows_[0] holds the unfiltered current scanline, which is exactly filter 0's
    // output, so type 0 needs no candidate row of its own.
    std::swap(raw_, rows_[0]);  // the current scanline is the next one's previous
    if (set_ == 0 || set_ == 1) return 0;
    if (std::has_single_bit(set_)) return static_cast<uint8_t>(std::countr_zero(set_));
    int32_t best = 0;
    uint8_t choice = 0;
    for (int t = 0; t < 5; ++t) {
        if (!Holds(t)) continue;
        const int32_t score = Score(t);
        // A score must be strictly greater to win, so a tie keeps the lower type.
        if (score <= best) continue;
        best = score;
        choice = static_cast<uint8_t>(t);
    }
    return choice;
}

void ScanlineFilter::ComputeCandidate(int filterType)
{
    FilterScanline(filterType, raw_.data() + 1, rows_[0].data() + 1, lineBytes_, step_,
                   rows_[filterType].data() + 1);
}

// Left and upper-left bytes are 0 for the first pixel, so each filter runs in
// two loops: the first pixel, then the rest without a branch.
void FilterScanline(int filterType, const uint8_t* raw, const uint8_t* up, int32_t lineBytes,
                    int32_t step, uint8_t* out)
{
    // head is the bytes of the first pixel, cut short for a line narrower than one pixel.
    const int32_t head = std::min(step, lineBytes);
    switch (filterType) {
        case 0:
            std::memcpy(out, raw, static_cast<size_t>(lineBytes));
            break;
        case 1:
            std::memcpy(out, raw, static_cast<size_t>(head));
            for (int32_t i = head; i < lineBytes; ++i) out[i] = raw[i] - raw[i - step];
            break;
        case 2:
            for (int32_t i = 0; i < lineBytes; ++i) out[i] = raw[i] - up[i];
            break;
        case 3:
            for (int32_t i = 0; i < head; ++i) out[i] = raw[i] - (up[i] >> 1);
            for (int32_t i = head; i < lineBytes; ++i)
                out[i] = raw[i] - ((raw[i - step] + up[i]) >> 1);
            break;
        case 4:
            for (int32_t i = 0; i < head; ++i) out[i] = raw[i] - up[i];
            for (int32_t i = head; i < lineBytes; ++i)
                out[i] = raw[i] - PaethPredictor(raw[i - step], up[i], up[i - step]);
            break;
    }
}

int32_t ScanlineFilter::Score(int filterType) const
{
    const uint8_t* row = rows_[filterType].data() + 1;
    int32_t score = 0;
    // Counts the bytes equal to either of the two bytes before them. For example, 5, 5, 5, 7
    // scores 1: k = 2 matches and k = 3 does not.
    for (int32_t k = 2; k < lineBytes_; ++k) score += row[k] == row[k - 1] || row[k] == row[k - 2];
    return score;
}

}  // namespace draxl
