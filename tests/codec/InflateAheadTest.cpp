// Reading where the inflating thread cannot start (RLIMIT_NPROC, as an
// unprivileged user): the rows are inflated on the calling thread instead,
// with the same samples.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <random>
#include <stdexcept>

#include "support/ImageHelpers.h"
#include "support/PngBuilder.h"
#include "support/Unprivileged.h"

namespace draxl::test {
namespace {

TEST(InflateAhead, DecodingCarriesOnOnTheCallingThreadWhenNoThreadStarts)
{
    // Enough rows for several batches, so that a second thread would pay.
    constexpr uint32_t kSize = 900;
    std::mt19937 random(3);
    Bytes scanlines;
    for (uint32_t y = 0; y < kSize; ++y) {
        scanlines.push_back(uint8_t(y % 5));
        for (uint32_t x = 0; x < kSize * 4; ++x) scanlines.push_back(uint8_t(random() % 64));
    }
    const Bytes png =
        PngBuilder().Signature().Ihdr(kSize, kSize, 8, 6).Idat(scanlines, 1).Iend().Data();
    TPNGObject free;
    ReadBytes(free, png);
    const Bytes expected = WriteBytes(free);
    const auto failure = ErrorUnderLimit(RLIMIT_NPROC, 1, [&] {
        TPNGObject limited;
        ReadBytes(limited, png);
        if (WriteBytes(limited) != expected) throw std::runtime_error("other samples");
    });
    EXPECT_EQ(failure, std::nullopt);
}

}  // namespace
}  // namespace draxl::test
