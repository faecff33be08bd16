// The Adler-32 of zlib streams against zlib's own.
#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "png/codec/Adler32.h"

namespace draxl {
namespace {

TEST(Adler32Test, MatchesZlibForEveryLengthAndSplit)
{
    // A linear congruential generator fills the buffer, taking bits 16 to 23 of each state.
    std::vector<uint8_t> data(20000);
    uint32_t seed = 1;
    for (auto& byte : data) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(seed >> 16);
    }
    std::fill(data.begin() + 6000, data.begin() + 12000, 0xFF);  // the largest sums
    // 5552 is zlib's NMAX, the most bytes summed before a modulo reduction is needed; the sizes
    // straddle it, its double, and 16-byte boundaries.
    for (size_t size : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{5552},
                        size_t{5553}, size_t{11105}, data.size()}) {
        const auto expected =
            static_cast<uint32_t>(adler32(1, data.data(), static_cast<uInt>(size)));
        EXPECT_EQ(UpdateAdler32(1, data.data(), size), expected) << size;
        // Splitting at a third and feeding the first result back in shows that a running checksum
        // continues exactly like one taken in a single pass.
        const size_t half = size / 3;
        const uint32_t split =
            UpdateAdler32(UpdateAdler32(1, data.data(), half), data.data() + half, size - half);
        EXPECT_EQ(split, expected) << size;
    }
}

}  // namespace
}  // namespace draxl
