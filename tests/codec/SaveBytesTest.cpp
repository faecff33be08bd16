// Plain writing is pinned to the bytes it has always produced: files saved
// before and after a change to the writer must not differ.
#include <gtest/gtest.h>

#include "WriterFixtures.h"
#include "png/Crc.h"
#include "support/ImageHelpers.h"

namespace draxl::test {
namespace {

struct PinnedWrite {
    Format format;
    uint8_t interlace;
    uint8_t filterSet;
    uint8_t level;
    size_t size;
    uint32_t crc;
};

// The save setting (Sub alone at level 9) in every format, and the scored
// choice over all five filters at the default level.
constexpr PinnedWrite kPinned[] = {
    {{0, 1}, 0, 2, 9, 401, 0x28310b1f},     {{0, 1}, 1, 2, 9, 435, 0xbfb8d05e},
    {{0, 4}, 0, 2, 9, 1252, 0xdbced7f7},    {{0, 4}, 1, 2, 9, 1286, 0x0441775a},
    {{0, 8}, 0, 2, 9, 2362, 0x348ab8b8},    {{0, 8}, 1, 2, 9, 2396, 0x9ec5e90a},
    {{0, 16}, 0, 2, 9, 4619, 0x68d8c8c0},   {{0, 16}, 1, 2, 9, 4653, 0xdd05be6f},
    {{3, 1}, 0, 2, 9, 419, 0xf5d56bbf},     {{3, 1}, 1, 2, 9, 453, 0x4dbe12e8},
    {{3, 4}, 0, 2, 9, 1312, 0xe2c7d748},    {{3, 4}, 1, 2, 9, 1346, 0x1ba8cf52},
    {{3, 8}, 0, 2, 9, 3142, 0xb144cd21},    {{3, 8}, 1, 2, 9, 3176, 0xf8c0d208},
    {{2, 8}, 0, 2, 9, 6876, 0xcef67297},    {{2, 8}, 1, 2, 9, 6910, 0x15be7ce3},
    {{2, 16}, 0, 2, 9, 13647, 0x650e321e},  {{2, 16}, 1, 2, 9, 13681, 0xe17fc805},
    {{4, 8}, 0, 2, 9, 4619, 0x941ecd48},    {{4, 8}, 1, 2, 9, 4653, 0xf49228f1},
    {{4, 16}, 0, 2, 9, 9133, 0x0f28168f},   {{4, 16}, 1, 2, 9, 9167, 0x3fbec74d},
    {{6, 8}, 0, 2, 9, 9133, 0x6262ad89},    {{6, 8}, 1, 2, 9, 9167, 0x3e92beb9},
    {{6, 16}, 0, 2, 9, 18161, 0x12e282ce},  {{6, 16}, 1, 2, 9, 18195, 0x71c40cbd},
    {{2, 8}, 0, 31, 7, 6876, 0x06681632},   {{2, 8}, 1, 31, 7, 6910, 0x9c390533},
    {{6, 8}, 0, 31, 7, 9133, 0xe569127f},   {{6, 8}, 1, 31, 7, 9167, 0x01f50a1f},
    {{6, 16}, 0, 31, 7, 18161, 0xcd91bfcd}, {{6, 16}, 1, 31, 7, 18195, 0xa928d09a},
    {{3, 4}, 0, 31, 7, 1312, 0x271c2470},   {{3, 4}, 1, 31, 7, 1346, 0xccc12339},
};

TEST(SaveBytesTest, WritingProducesThePinnedBytes)
{
    for (const PinnedWrite& pinned : kPinned) {
        SCOPED_TRACE(FormatName(pinned.format) + " interlace " + std::to_string(pinned.interlace) +
                     " filters " + std::to_string(pinned.filterSet));
        auto image = MakeImage(61, 37, pinned.format, pinned.interlace);
        image->FilterSet = pinned.filterSet;
        image->DeflateLevel = pinned.level;
        const Bytes written = WriteBytes(*image);
        const uint32_t crc = ~UpdateChunkCrc(0xFFFFFFFFu, written.data(), written.size());
        EXPECT_EQ(written.size(), pinned.size);
        EXPECT_EQ(crc, pinned.crc);
    }
}

}  // namespace
}  // namespace draxl::test
