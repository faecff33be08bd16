// Choosing a filter type per scanline: the candidate whose bytes most often
// repeat one of the two bytes before them wins.
#include <gtest/gtest.h>

#include <vector>

#include "png/PngObject.h"
#include "png/codec/ScanlineFilter.h"

namespace draxl {
namespace {

using Row = std::vector<uint8_t>;

std::vector<uint8_t> Choices(uint8_t filterSet, int32_t step, const std::vector<Row>& rows)
{
    ScanlineFilter filter(filterSet, static_cast<int32_t>(rows[0].size()), step);
    filter.StartScanlines(static_cast<int32_t>(rows[0].size()));
    std::vector<uint8_t> choices;
    for (const Row& row : rows) {
        std::copy(row.begin(), row.end(), filter.RawRow());
        choices.push_back(filter.ChooseFilter());
    }
    return choices;
}

TEST(WriterFilterChoiceTest, ScoringRules)
{
    struct Case {
        const char* name;
        uint8_t filterSet;
        std::vector<Row> rows;
        std::vector<uint8_t> expected;
    };
    const Row noRepeats = {0, 1, 3, 6, 10, 15};  // neither raw nor Sub repeats
    const Case cases[] = {
        {"None alone", pfNone, {{4, 4, 4, 4}}, {0}},
        {"empty set", 0, {{4, 4, 4, 4}}, {0}},
        {"Sub and Up scoring 0 give None", pfSub | pfUp, {noRepeats}, {0}},
        {"the single member needs no score", pfPaeth, {noRepeats}, {4}},
        {"bits above Paeth are ignored", pfSub | 0xE0, {noRepeats}, {1}},
        // On the first scanline Paeth predicts from the left, Up from zero.
        {"Up beats Paeth on equal scores", pfUp | pfPaeth, {{5, 5, 5, 5}}, {2}},
        {"the higher score wins", pfNone | pfSub, {{1, 2, 3, 4, 5, 6}}, {1}},
        {"None scores like any candidate", pfNone | pfSub, {{7, 7, 7, 7}}, {0}},
        {"Up sees the previous scanline", pfNone | pfUp, {noRepeats, noRepeats}, {0, 2}},
        {"1-byte scanlines score 0", pfSub | pfUp, {{9}, {9}}, {0, 0}},
        {"2-byte scanlines score 0", pfSub | pfUp | pfPaeth, {{9, 9}, {9, 9}}, {0, 0}},
        {"a single member also on short scanlines", pfAverage, {{9}}, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Choices(c.filterSet, 1, c.rows), c.expected);
    }
}

// Bytes of the previous scanline and of the pixel to the left, three bytes
// away, as each filter type uses them.
TEST(WriterFilterChoiceTest, CandidatesUseLeftPixelAndPreviousScanline)
{
    ScanlineFilter filter(pfSub | pfUp | pfAverage | pfPaeth, 6, 3);
    filter.StartScanlines(6);
    const Row first = {10, 20, 30, 12, 15, 60};
    const Row second = {15, 25, 35, 5, 55, 70};
    std::copy(first.begin(), first.end(), filter.RawRow());
    filter.ChooseFilter();
    std::copy(second.begin(), second.end(), filter.RawRow());
    filter.ChooseFilter();

    const std::vector<Row> expected = {
        {0, 15, 25, 35, 5, 55, 70},    // None: the scanline itself
        {1, 15, 25, 35, 246, 30, 35},  // Sub: 5 - 15 wraps to 246
        {2, 5, 5, 5, 249, 40, 10},     // Up
        {3, 10, 15, 20, 248, 35, 23},  // Average: floor((left + up) / 2)
        {4, 5, 5, 5, 246, 35, 10},     // Paeth: predicts left, upper-left, then up
    };
    for (uint8_t t = 0; t < 5; ++t) {
        SCOPED_TRACE(int(t));
        const uint8_t* filtered = filter.Filtered(t);
        EXPECT_EQ(Row(filtered, filtered + 7), expected[t]);
    }
}

}  // namespace
}  // namespace draxl
