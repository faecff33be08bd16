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
// before any plane exists, and nothing of the file stays: a header left
// behind would let a later copy make the planes it claimed.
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
        EXPECT_TRUE(image.IsEmpty());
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

// Only the image's own header, the first chunk, makes planes: a file of many
// headers once took a set of planes for each (11 GB for a 2.5 MB file).
TEST(PlaneLimit, FurtherHeadersMakeNoPlanes)
{
    PngBuilder file;
    file.Signature();
    for (int i = 0; i < 50; ++i) file.Ihdr(64 + i, 64, 8, 6);
    const Bytes row(1 + 64 * 4, 0);
    Bytes rows;
    for (int y = 0; y < 64; ++y) rows.insert(rows.end(), row.begin(), row.end());
    file.Idat(rows).Iend();
    TPNGObject image;
    image.MaxPlaneBytes = 64 * 64 * 4;
    ReadBytes(image, file.Data());
    int withPlanes = 0;
    for (TChunk* chunk : image.ChunkList())
        if (auto* header = dynamic_cast<TChunkIHDR*>(chunk)) withPlanes += header->HasPlanes();
    EXPECT_EQ(withPlanes, 1);
    EXPECT_EQ(image.Width(), 64);

    TPNGObject copy;
    copy.CopyFrom(&image);
    withPlanes = 0;
    for (TChunk* chunk : copy.ChunkList())
        if (auto* header = dynamic_cast<TChunkIHDR*>(chunk)) withPlanes += header->HasPlanes();
    EXPECT_EQ(withPlanes, 1);
}

// A copy holds to its own limit: the copy is refused and left empty, and the
// source keeps its image.
TEST(PlaneLimit, ACopyNeverMakesPlanesItsLimitRefuses)
{
    TPNGObject source;
    ReadBytes(source, ClaimingFile(100, 100, 8, 6, 100));
    TPNGObject copy;
    copy.MaxPlaneBytes = source.HeaderChunk().PlaneBytesNeeded() - 1;
    ReadBytes(copy, ClaimingFile(2, 1, 8, 6));
    EXPECT_THROW(copy.CopyFrom(&source), EPNGSizeExceeds);
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_TRUE(source.HeaderChunk().HasPlanes());
    copy.MaxPlaneBytes = source.HeaderChunk().PlaneBytesNeeded();
    copy.CopyFrom(&source);
    EXPECT_EQ(copy.Width(), 100);
}

// The hook learns the planes' size before they exist; what it throws refuses
// the file, which leaves the image empty.
TEST(PlaneLimit, TheClaimHookRunsBeforeThePlanesExist)
{
    TPNGObject image;
    std::vector<uint64_t> claims;
    image.OnPlaneClaim = [&](uint64_t bytes) {
        EXPECT_FALSE(image.HeaderChunk().HasPlanes());
        claims.push_back(bytes);
    };
    ReadBytes(image, ClaimingFile(3, 3, 8, 4, 3));
    EXPECT_EQ(claims, std::vector<uint64_t>{3 * 4 + 9});

    image.OnPlaneClaim = [](uint64_t) { throw EPNGSizeExceeds("refused"); };
    EXPECT_THROW(ReadBytes(image, ClaimingFile(3, 3, 8, 4, 3)), EPNGSizeExceeds);
    EXPECT_TRUE(image.IsEmpty());
}

// Kept chunks count against the image's chunk limit; skipped ones (IDAT
// after the first run) do not. One more fails with a message, image empty.
TEST(ChunkLimit, RefusesAFileWithMoreKeptChunksThanTheLimit)
{
    const auto file = [](int texts) {
        PngBuilder png;
        png.Signature().Ihdr(1, 1, 8, 6);
        for (int i = 0; i < texts; ++i) png.Chunk("tEXt", {'k', 0, 'v'});
        png.Idat({0, 1, 2, 3, 4});
        for (int i = 0; i < 20; ++i) png.Chunk("IDAT", {1});
        return png.Iend().Data();
    };
    TPNGObject image;
    image.MaxChunkCount = 13;  // IHDR, 10 tEXt, IDAT, IEND
    ReadBytes(image, file(10));
    EXPECT_EQ(image.ChunkList().ItemCount(), 13);
    try {
        ReadBytes(image, file(11));
        FAIL() << "kept 14 chunks";
    } catch (const EPNGSizeExceeds& error) {
        EXPECT_STREQ(error.what(),
                     "This \"Portable Network Graphics\" image has too many pieces of data "
                     "(chunks) to be loaded: more than 13.");
    }
    EXPECT_TRUE(image.IsEmpty());
    TPNGObject unlimited;
    ReadBytes(unlimited, file(11));
    EXPECT_EQ(unlimited.ChunkList().ItemCount(), 14);
}

// A body longer than the limit is refused before a byte of it is held;
// the image data streams through and is not held, so it never counts.
TEST(ChunkBodyLimit, RefusesALongerBodyButNotTheImageData)
{
    const Bytes pixels(1 + 3 * 64, 7);  // 64 x 1 RGB, filter None
    const auto file = [&](size_t textBytes) {
        Bytes text = {'k', 0};
        text.resize(textBytes, 'v');
        return PngBuilder()
            .Signature()
            .Ihdr(64, 1, 8, 2)
            .Chunk("tEXt", text)
            .Idat(pixels, 0)
            .Iend()
            .Data();
    };
    TPNGObject image;
    image.MaxChunkBodyBytes = 100;
    ReadBytes(image, file(100));
    try {
        ReadBytes(image, file(101));
        FAIL() << "held a body of 101 bytes";
    } catch (const EPNGSizeExceeds& error) {
        EXPECT_STREQ(error.what(),
                     "This \"Portable Network Graphics\" image has a piece of data (chunk) too "
                     "large to be loaded: 101 bytes, more than the limit of 100 bytes.");
    }
    EXPECT_TRUE(image.IsEmpty());
    TPNGObject unlimited;
    ReadBytes(unlimited, file(101));
    EXPECT_EQ(ChunkTypes(unlimited), (std::vector<std::string>{"IHDR", "tEXt", "IDAT", "IEND"}));
}

}  // namespace
}  // namespace draxl::test
