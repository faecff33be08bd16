// The image's limit on the plane memory a file may claim: checked on the
// header's fields, before any plane exists or any row is decoded.
#include <gtest/gtest.h>

#include "support/ImageHelpers.h"

namespace draxl::test {
namespace {

// A file whose header claims the size and whose data holds the given number
// of zero rows (a file that claims more than it holds: one row).
Bytes ClaimingFile(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colorType,
                   uint32_t rows = 1)
{
    const auto rowBytes = 1 + RawRowBytes(static_cast<int32_t>(width), colorType, bitDepth);
    return MakePng(width, height, bitDepth, colorType, Bytes(size_t(rowBytes) * rows, 0));
}

struct PlaneCase {
    uint32_t width, height;
    uint8_t bitDepth, colorType;
    uint64_t planeBytes;  // colour rows of 4-byte multiples, low bytes, alpha
};

// At the planes' size a file reads; one byte less and its header is refused
// before any plane exists.
TEST(PlaneLimit, RefusesAClaimOneByteAboveTheLimit)
{
    const PlaneCase cases[] = {
        {9, 2, 1, 0, 2 * 4},                       // 1-bit rows of 4 bytes
        {3, 3, 8, 4, 3 * 4 + 9},                   // grey + alpha
        {5, 3, 16, 6, 3 * 16 + 3 * 16 + 15 + 15},  // RGBA 16: colour, low bytes, alpha
                                                   // and its low bytes
        {65535, 1, 2, 0, 32768},                   // 2-bit stored in 4-bit cells
    };
    for (const PlaneCase& c : cases) {
        const Bytes file = ClaimingFile(c.width, c.height, c.bitDepth, c.colorType, c.height);
        TPNGObject image;
        image.MaxPlaneBytes = c.planeBytes;
        EXPECT_NO_THROW(ReadBytes(image, file)) << c.planeBytes;
        EXPECT_EQ(image.HeaderChunk().PlaneBytesNeeded(), c.planeBytes);

        image.MaxPlaneBytes = c.planeBytes - 1;
        EXPECT_THROW(ReadBytes(image, file), EPNGSizeExceeds) << c.planeBytes;
        ASSERT_EQ(image.ChunkList().ItemCount(), 1);
        EXPECT_FALSE(image.HeaderChunk().HasPlanes());
    }
}

// A 1 MB file of this kind once decoded 929 MB of rows before it failed.
TEST(PlaneLimit, MessageNamesTheSizeAskedAndTheLimit)
{
    TPNGObject image;
    image.MaxPlaneBytes = 12'000'000'000;
    try {
        ReadBytes(image, ClaimingFile(65535, 65535, 16, 6));
        FAIL() << "read a file claiming 32 GiB";
    } catch (const EPNGSizeExceeds& error) {
        EXPECT_STREQ(error.what(),
                     "This \"Portable Network Graphics\" image is too large to be loaded: its "
                     "pixels need 34359083010 bytes (32.0 GiB), more than the limit of "
                     "12000000000 bytes (11.2 GiB).");
    }
}

// The image stays usable, keeps its limit, and a copy keeps its own.
TEST(PlaneLimit, BelongsToTheImageAndNotToItsContent)
{
    TPNGObject limited;
    limited.MaxPlaneBytes = 100;
    EXPECT_THROW(ReadBytes(limited, ClaimingFile(100, 100, 8, 0)), EPNGSizeExceeds);
    ReadBytes(limited, ClaimingFile(2, 1, 8, 6));
    EXPECT_EQ(limited.Width(), 2);
    EXPECT_EQ(limited.MaxPlaneBytes, 100u);

    TPNGObject copy;
    copy.CopyFrom(&limited);
    EXPECT_EQ(copy.MaxPlaneBytes, TPNGObject::kNoPlaneLimit);
    limited.CopyFrom(&copy);
    EXPECT_EQ(limited.MaxPlaneBytes, 100u);
}

}  // namespace
}  // namespace draxl::test
