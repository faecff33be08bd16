// The progress hooks of reading and writing: rows of all passes, reported in
// batches, ending with all of them; the compression between them announced.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "support/ImageHelpers.h"

namespace draxl::test {
namespace {

using Calls = std::vector<std::pair<int32_t, int32_t>>;

void Record(TPNGObject& image, Calls& calls)
{
    image.OnProgress = [&calls](int32_t done, int32_t total) { calls.emplace_back(done, total); };
}

// Rows done grow with every call and end at the total, which never changes.
void ExpectProgress(const Calls& calls, int32_t total, size_t leastCalls)
{
    ASSERT_GE(calls.size(), leastCalls);
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].second, total);
        if (i > 0) {
            EXPECT_GT(calls[i].first, calls[i - 1].first);
        }
    }
    EXPECT_EQ(calls.back().first, total);
}

TEST(Progress, ReadingAndWritingReportTheRowsOfAllPasses)
{
    struct Case {
        uint32_t width, height;
        uint8_t interlace;
        int32_t total;  // scanlines in the image data
        size_t leastCalls;
    };
    const Case cases[] = {
        {9, 9, 0, 9, 1},
        {9, 9, 1, 19, 1},       // the seven passes have 2+2+1+3+2+5+4 rows
        {1, 3, 1, 3, 1},        // rows 0, 2 and 1 in passes 1, 5 and 7; the others have no columns
        {256, 600, 0, 600, 2},  // more rows than one batch holds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " " << int(c.interlace));
        TPNGObject source;
        ReadBytes(source, MakePng(c.width, c.height, 8, 6, Bytes(c.height * (4 * c.width + 1), 0)));
        source.InterlaceMode = c.interlace;
        Calls written;
        Record(source, written);
        const Bytes file = WriteBytes(source);
        ExpectProgress(written, c.total, c.leastCalls);

        TPNGObject reread;
        Calls read;
        Record(reread, read);
        ReadBytes(reread, file);
        ExpectProgress(read, c.total, c.leastCalls);
    }
}

// The one compression call is announced with the bytes it takes, after
// every row is filtered and before the last row counts.
TEST(Progress, WritingAnnouncesItsCompressionBetweenTheRows)
{
    constexpr uint32_t kWidth = 256, kHeight = 600;
    TPNGObject source;
    ReadBytes(source, MakePng(kWidth, kHeight, 8, 6, Bytes(kHeight * (4 * kWidth + 1), 0)));
    Calls calls;
    Record(source, calls);
    std::vector<uint64_t> compressed;
    size_t callsBefore = 0;
    source.OnCompressing = [&](uint64_t bytes) {
        compressed.push_back(bytes);
        callsBefore = calls.size();
    };
    WriteBytes(source);
    ASSERT_EQ(compressed, std::vector<uint64_t>{kHeight * (4 * kWidth + 1)});
    ASSERT_EQ(callsBefore + 1, calls.size());
    EXPECT_LT(calls[callsBefore - 1].first, int32_t{kHeight});
    EXPECT_EQ(calls.back().first, int32_t{kHeight});
}

TEST(Progress, HookIsNotCopied)
{
    TPNGObject source;
    ReadBytes(source, MakePng(1, 1, 8, 2, {0, 1, 2, 3}));
    Calls calls;
    Record(source, calls);
    source.OnCompressing = [&calls](uint64_t) { calls.emplace_back(-1, -1); };
    TPNGObject copy;
    copy.CopyFrom(&source);
    EXPECT_FALSE(copy.OnProgress);
    EXPECT_FALSE(copy.OnCompressing);
    WriteBytes(copy);
    EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace draxl::test
