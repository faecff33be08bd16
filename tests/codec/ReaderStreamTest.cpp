// The compressed data reader: pulling one zlib stream across a run of IDAT
// chunks, the CRC of every chunk entered, where the stream is left, and the
// error kind of each way the image data can be broken.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <zlib.h>

#include <cstring>
#include <functional>

#include "png/codec/RowGeometry.h"
#include "png/codec/Zlib.h"
#include "support/ImageHelpers.h"

namespace draxl::test {
namespace {

// An 8x4 RGB image: rows of distinct bytes, each with filter None.
Bytes Scanlines(int width = 8, int height = 4)
{
    Bytes rows;
    for (int y = 0; y < height; ++y) {
        rows.push_back(0);
        for (int i = 0; i < 3 * width; ++i) rows.push_back(static_cast<uint8_t>(y * 37 + i));
    }
    return rows;
}

PngBuilder Start(int width = 8, int height = 4)
{
    return std::move(PngBuilder().Signature().Ihdr(width, height, 8, 2));
}

Bytes Slice(const Bytes& bytes, size_t from, size_t to)
{
    return Bytes(bytes.begin() + from, bytes.begin() + std::min(to, bytes.size()));
}

// The zlib stream in IDAT chunks of the given data sizes, the rest in a last one.
PngBuilder& SplitIdat(PngBuilder& builder, const Bytes& stream, std::vector<size_t> sizes,
                      int badCrcChunk = -1)
{
    size_t at = 0;
    sizes.push_back(stream.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        const size_t end = std::min(at + sizes[i], stream.size());
        builder.Chunk("IDAT", Slice(stream, at, end), static_cast<int>(i) == badCrcChunk);
        at = end;
    }
    return builder;
}

void ExpectPixelsOf(const TPNGObject& image, const Bytes& scanlines, int width = 8)
{
    const size_t rowBytes = 3 * size_t(width) + 1;
    for (int y = 0; y < image.Height(); ++y) {
        const uint8_t* row = image.ImageRow(y);
        const uint8_t* source = &scanlines[y * rowBytes + 1];
        for (int x = 0; x < width; ++x) {
            ASSERT_EQ(row[3 * x], source[3 * x + 2]) << x << "," << y;
            ASSERT_EQ(row[3 * x + 2], source[3 * x]) << x << "," << y;
        }
    }
}

TEST(ReaderStreamTest, StreamSplitAnywhereDecodesLikeOneChunk)
{
    const Bytes rows = Scanlines();
    const Bytes stream = ZlibCompress(rows);
    const std::vector<std::vector<size_t>> splits = {
        {},                         // one chunk
        {1},                        // inside the zlib header
        {0, 2, 0, 5},               // empty first and in the middle
        {2, 1, 1, 1, 1, 1},         // byte by byte through the start of the data
        {stream.size() - 4},        // the Adler-32 checksum alone in the last chunk
        {stream.size() - 2},        // the checksum split across the last two chunks
        {stream.size() - 1, 0, 1},  // its last byte alone, after an empty chunk
        {stream.size(), 0},         // the stream, then an empty chunk
    };
    for (const auto& sizes : splits) {
        SCOPED_TRACE(::testing::PrintToString(sizes));
        PngBuilder builder = Start();
        TPNGObject image;
        ASSERT_NO_THROW(ReadBytes(image, SplitIdat(builder, stream, sizes).Iend().Data()));
        ExpectPixelsOf(image, rows);
    }
}

// After the image data the file reader goes on at the next chunk, so a chunk
// behind the IDAT run arrives whole only if the reader left the stream there.
TEST(ReaderStreamTest, StreamIsLeftAtTheChunkAfterTheLastOneEntered)
{
    const Bytes rows = Scanlines();
    const Bytes stream = ZlibCompress(rows);
    PngBuilder builder = Start();
    SplitIdat(builder, stream, {stream.size() - 4}).Chunk("tEXt", {'k', 0, 'v'}).Iend();
    TPNGObject image;
    ASSERT_NO_THROW(ReadBytes(image, builder.Data()));
    EXPECT_EQ(ChunkTypes(image), (std::vector<std::string>{"IHDR", "IDAT", "tEXt", "IEND"}));
}

// Rows complete inside the first 64 KiB block of a long chunk; its CRC still
// covers the unread rest.
TEST(ReaderStreamTest, LongChunkIsCheckedToItsEndAfterTheLastRow)
{
    const Bytes rows = Scanlines();
    Bytes data = ZlibCompress(rows);
    data.resize(data.size() + 100000, 0xAB);  // junk behind the end of the zlib stream
    for (bool damaged : {false, true}) {
        SCOPED_TRACE(damaged);
        const Bytes file =
            Start().Chunk("IDAT", data, damaged).Chunk("tEXt", {'k', 0}).Iend().Data();
        TPNGObject image;
        if (damaged) {
            EXPECT_THROW(ReadBytes(image, file), EPngInvalidCRC);
            continue;
        }
        ASSERT_NO_THROW(ReadBytes(image, file));
        EXPECT_EQ(ChunkTypes(image), (std::vector<std::string>{"IHDR", "IDAT", "tEXt", "IEND"}));
        ExpectPixelsOf(image, rows);
    }
}

// The rows decoded before a damaged last chunk's CRC is met stay in the planes.
TEST(ReaderStreamTest, DamagedCrcOfTheLastChunkIsFoundAfterDecoding)
{
    const Bytes rows = Scanlines();
    PngBuilder builder = Start();
    TPNGObject image;
    EXPECT_THROW(ReadBytes(image, SplitIdat(builder, ZlibCompress(rows), {10}, 1).Iend().Data()),
                 EPngInvalidCRC);
    ExpectPixelsOf(image, rows);
}

// A 64 pixels wide RGBA image of noise, which deflate cannot shrink much, so
// that its stream spreads evenly over the chunks it is cut into.
Bytes NoiseRows(int height)
{
    Bytes rows;
    uint32_t seed = 1;
    for (int y = 0; y < height; ++y) {
        rows.push_back(0);
        for (int i = 0; i < 64 * 4; ++i) {
            seed = seed * 1664525u + 1013904223u;
            rows.push_back(static_cast<uint8_t>(seed >> 24));
        }
    }
    return rows;
}

// The first rows deflated and flushed, then a block of the reserved type.
Bytes StreamBrokenAfterRows(const Bytes& rows, size_t rowCount)
{
    z_stream z{};
    deflateInit(&z, 6);
    Bytes out(deflateBound(&z, rows.size()) + 1);
    z.next_in = const_cast<Bytef*>(rows.data());
    z.avail_in = static_cast<uInt>(rowCount * (64 * 4 + 1));
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FULL_FLUSH);
    out.resize(z.total_out);
    deflateEnd(&z);
    out.push_back(0xFF);
    return out;
}

// All rows inflated whole before the error stay in the planes, the rest are
// cleared: in an image of one batch of rows, and in one of many, which the
// reader may inflate ahead of the rows it stores.
TEST(ReaderStreamTest, RowsDecodedBeforeAnErrorAreKept)
{
    for (const int height : {64, 4400}) {
        SCOPED_TRACE(height);
        const Bytes rows = NoiseRows(height);
        const Bytes stream = ZlibCompress(rows);
        const size_t eighth = stream.size() / 8;
        const std::vector<size_t> sevenEighths(7, eighth);
        PngBuilder crc, missing;
        crc.Signature().Ihdr(64, height, 8, 6);
        missing.Signature().Ihdr(64, height, 8, 6);
        SplitIdat(crc, stream, sevenEighths, 6).Iend();
        SplitIdat(missing, Slice(stream, 0, 7 * eighth), std::vector<size_t>(6, eighth)).Iend();
        struct Case {
            const char* name;
            Bytes file;
            int32_t leastRows;
        };
        const int32_t brokenAfter = height * 3 / 4;
        const Case cases[] = {
            {"7th of 8 CRCs damaged", crc.Data(), height * 13 / 16},
            {"last of 7 chunks missing", missing.Data(), height * 13 / 16},
            {"corrupt deflate block after three quarters of the rows",
             PngBuilder()
                 .Signature()
                 .Ihdr(64, height, 8, 6)
                 .Chunk("IDAT", StreamBrokenAfterRows(rows, brokenAfter))
                 .Iend()
                 .Data(),
             brokenAfter},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            TPNGObject image;
            EXPECT_THROW(ReadBytes(image, c.file), Exception);
            int32_t kept = 0;
            for (; kept < height; ++kept) {
                const uint8_t* source = &rows[size_t(kept) * (64 * 4 + 1) + 1];
                const uint8_t* colour = image.ImageRow(kept);
                const uint8_t* alpha = image.AlphaRow(kept);
                bool same = true;
                for (int x = 0; x < 64 && same; ++x)
                    same = colour[3 * x] == source[4 * x + 2] &&
                           colour[3 * x + 2] == source[4 * x] && alpha[x] == source[4 * x + 3];
                if (!same) break;
            }
            EXPECT_GE(kept, c.leastRows);
            EXPECT_LT(kept, height);
            for (int32_t y = kept; y < height; ++y)
                ASSERT_EQ(Bytes(image.AlphaRow(y), image.AlphaRow(y) + 64), Bytes(64, 0)) << y;
        }
    }
}

// A progress hook that throws ends the reading there, with its error, also
// while the next rows are being inflated ahead; the image stays usable.
TEST(ReaderStreamTest, ProgressHookThrowingStopsTheReading)
{
    struct Stop {};
    const Bytes file = MakePng(64, 4400, 8, 6, NoiseRows(4400));
    TPNGObject image;
    int32_t calls = 0;
    image.OnProgress = [&](int32_t, int32_t) {
        if (++calls == 2) throw Stop{};
    };
    EXPECT_THROW(ReadBytes(image, file), Stop);
    EXPECT_EQ(calls, 2);
    image.OnProgress = nullptr;
    EXPECT_NO_THROW(ReadBytes(image, file));
}

struct PlaneBytes {
    Bytes colour, extra, alpha, alphaLow;
    bool operator==(const PlaneBytes&) const = default;
};

PlaneBytes PlanesOf(const TPNGObject& image)
{
    const TChunkIHDR& header = image.HeaderChunk();
    auto bytes = [](const uint8_t* plane, size_t size) {
        return plane == nullptr ? Bytes() : Bytes(plane, plane + size);
    };
    return {bytes(header.ColorPlane, header.ColorPlaneBytes()),
            bytes(header.ExtraPlane, header.ColorPlaneBytes()),
            bytes(header.AlphaPlane, header.AlphaPlaneBytes()),
            bytes(header.AlphaLowPlane, header.AlphaPlaneBytes())};
}

void FillPlanes(TPNGObject& image, uint8_t value)
{
    TChunkIHDR& header = image.HeaderChunk();
    for (uint8_t* plane : {header.ColorPlane, header.ExtraPlane})
        if (plane != nullptr) std::memset(plane, value, header.ColorPlaneBytes());
    for (uint8_t* plane : {header.AlphaPlane, header.AlphaLowPlane})
        if (plane != nullptr) std::memset(plane, value, header.AlphaPlaneBytes());
}

// Reading into the planes of an earlier image of the same geometry (the
// reader reuses them without clearing them first) gives the same bytes as
// reading into fresh planes, row padding included, also when the data ends
// early: rows the data reached as decoded, the rest zero.
TEST(ReaderStreamTest, ReusedPlanesEndAsFreshOnesWhenTheDataEndsEarly)
{
    struct Case {
        const char* name;
        int32_t width, height;
        uint8_t depth, colorType, interlace;
    };
    const Case cases[] = {
        {"RGB, padded rows", 5, 7, 8, 2, 0},
        {"1-bit grey", 13, 7, 1, 0, 0},
        {"RGBA 16-bit", 3, 6, 16, 6, 0},
        {"interlaced RGB", 5, 11, 8, 2, 1},
        {"interlaced 1-bit grey", 13, 11, 1, 0, 1},
        {"interlaced RGBA", 9, 17, 8, 6, 1},
    };
    uint32_t state = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dataBytes = static_cast<size_t>(
            FilteredDataBytes(c.width, c.height, c.interlace == 1,
                              [&](int32_t w) { return RawRowBytes(w, c.colorType, c.depth); }));
        // Filter bytes above 4 are unknown: their rows are stored as read.
        Bytes full(dataBytes, 0xFF), part(dataBytes / 3);
        for (auto& byte : part)
            byte = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
        const Bytes earlier = MakePng(c.width, c.height, c.depth, c.colorType, full, c.interlace);
        const Bytes later = MakePng(c.width, c.height, c.depth, c.colorType, part, c.interlace);

        TPNGObject fresh;
        EXPECT_THROW(ReadBytes(fresh, later), EPNGMissingMultipleIDAT);
        TPNGObject reused;
        ReadBytes(reused, earlier);
        FillPlanes(reused, 0xA5);  // padding too, as anything may have left it
        EXPECT_THROW(ReadBytes(reused, later), EPNGMissingMultipleIDAT);
        EXPECT_TRUE(PlanesOf(reused) == PlanesOf(fresh));
    }
}

long MinorPageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// A small interlaced file claiming a huge image costs no more on planes it
// reuses than on fresh ones: the reader clears what the passes reach, not
// the whole plane up front.
TEST(ReaderStreamTest, InterlacedDataEndingEarlyTouchesNoMoreOfReusedPlanes)
{
    constexpr int32_t kSide = 16000;
    const Bytes firstRow(1 + RawRowBytes(kSide / 8, 2, 8), 0x40);
    const Bytes file = MakePng(kSide, kSide, 8, 2, firstRow, 1);
    TPNGObject image;
    long faults = MinorPageFaults();
    EXPECT_THROW(ReadBytes(image, file), EPNGMissingMultipleIDAT);
    const long firstRead = MinorPageFaults() - faults;
    faults = MinorPageFaults();
    EXPECT_THROW(ReadBytes(image, file), EPNGMissingMultipleIDAT);
    EXPECT_LE(MinorPageFaults() - faults, firstRead + 256) << "first read: " << firstRead;
    EXPECT_EQ(image.ImageRow(0)[0], 0x40);
    EXPECT_EQ(image.ImageRow(0)[3], 0);
    EXPECT_EQ(image.ImageRow(kSide - 1)[0], 0);
}

Bytes ZlibWithDictionary(const Bytes& raw)
{
    z_stream z{};
    deflateInit(&z, 6);
    const Bytef dictionary[] = {1, 2, 3, 4};
    deflateSetDictionary(&z, dictionary, sizeof dictionary);
    Bytes out(deflateBound(&z, raw.size()));
    z.next_in = const_cast<Bytef*>(raw.data());
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct BrokenData {
    const char* name;
    Bytes file;
    std::function<void(const Bytes&)> check;
};

template <class Kind>
std::function<void(const Bytes&)> Raises(std::string messageEnd = {})
{
    return [messageEnd](const Bytes& file) {
        TPNGObject image;
        try {
            ReadBytes(image, file);
            ADD_FAILURE() << "no error";
        } catch (const Kind& error) {
            const std::string& text = error.Message();
            EXPECT_TRUE(
                text.size() >= messageEnd.size() &&
                text.compare(text.size() - messageEnd.size(), messageEnd.size(), messageEnd) == 0)
                << text;
        }
        // The image stays usable after the failure.
        EXPECT_NO_THROW(ReadBytes(image, MakePng(8, 4, 8, 2, Scanlines())));
    };
}

// The stream with a header that claims a window of 64 KiB, which the zlib
// format forbids, and a header check that fits it.
Bytes WithWideWindow(Bytes stream)
{
    const uint8_t method = 0x88;
    const auto flags = static_cast<uint8_t>(stream.at(1) & 0xE0);
    stream.at(0) = method;
    stream.at(1) = static_cast<uint8_t>(flags | (31 - (method * 256 + flags) % 31) % 31);
    return stream;
}

std::vector<BrokenData> BrokenCases()
{
    const Bytes rows = Scanlines();
    const Bytes stream = ZlibCompress(rows);
    const Bytes complete = MakePng(8, 4, 8, 2, rows);
    Bytes corrupt = stream;
    corrupt[2] = 0xFF;  // a deflate block of the reserved type
    Bytes badChecksum = stream;
    badChecksum.back() ^= 0x01;  // the Adler-32 trailer
    Bytes badHeaderCheck = stream;
    badHeaderCheck[1] ^= 0x01;  // the header no longer a multiple of 31
    Bytes otherMethod = stream;
    otherMethod[0] = 0x79;  // method 9, with the header check refitted
    otherMethod[1] = static_cast<uint8_t>((stream[1] & 0xE0) |
                                          (31 - (0x79 * 256 + (stream[1] & 0xE0)) % 31) % 31);
    const Bytes shortRows = Slice(rows, 0, rows.size() - 30);
    PngBuilder crcSecond = Start(), cutShort = Start(), ended = Start(), huge = Start();
    return {
        {"damaged CRC of the second of three chunks",
         SplitIdat(crcSecond, stream, {10, 10}, 1).Iend().Data(), Raises<EPngInvalidCRC>()},
        {"image needs more data than the IDAT run holds",
         SplitIdat(cutShort, Slice(stream, 0, 20), {10}).Iend().Data(),
         Raises<EPNGMissingMultipleIDAT>()},
        {"corrupt deflate block", Start().Chunk("IDAT", corrupt).Iend().Data(),
         Raises<EPNGZLIBError>("\r\n Description: data error (-3)")},
        {"wrong Adler-32 checksum", Start().Chunk("IDAT", badChecksum).Iend().Data(),
         Raises<EPNGZLIBError>("\r\n Description: data error (-3)")},
        {"zlib header check fails", Start().Chunk("IDAT", badHeaderCheck).Iend().Data(),
         Raises<EPNGZLIBError>("\r\n Description: data error (-3)")},
        {"compression method other than deflate", Start().Chunk("IDAT", otherMethod).Iend().Data(),
         Raises<EPNGZLIBError>("\r\n Description: data error (-3)")},
        {"window larger than 32 KiB", Start().Chunk("IDAT", WithWideWindow(stream)).Iend().Data(),
         Raises<EPNGZLIBError>("\r\n Description: data error (-3)")},
        {"zlib stream ends before the last row", Start().Idat(shortRows).Iend().Data(),
         Raises<EPNGMissingMultipleIDAT>()},
        {"stream asks for a preset dictionary",
         Start().Chunk("IDAT", ZlibWithDictionary(rows)).Iend().Data(),
         Raises<EPNGZLIBError>("need dictionary (2)")},
        {"file cut inside the image data", Slice(complete, 0, complete.size() - 40),
         Raises<EPngInvalidCRC>()},
        {"file cut inside a CRC field", Slice(complete, 0, complete.size() - 14),
         Raises<EPngInvalidCRC>()},
        {"following IDAT length above 2^31 - 1",
         SplitIdat(huge, Slice(stream, 0, 10), {})
             .Raw(BigEndian32(0x80000010u))
             .Raw({'I', 'D', 'A', 'T'})
             .Raw(Bytes(64, 0))
             .Data(),
         Raises<EPngInvalidCRC>()},
        {"first IDAT length above 2^31 - 1",
         Start().Raw(BigEndian32(0xFFFFFFF0u)).Raw({'I', 'D', 'A', 'T'}).Raw(Bytes(64, 0)).Data(),
         Raises<EPngInvalidCRC>()},
    };
}

TEST(ReaderStreamTest, BrokenImageDataRaisesItsErrorKind)
{
    for (const BrokenData& broken : BrokenCases()) {
        SCOPED_TRACE(broken.name);
        broken.check(broken.file);
    }
}

// Decoding straight into a header whose planes are gone, or no longer match
// its fields, is refused before any row is stored.
TEST(ReaderStreamTest, HeaderWithoutFittingPlanesIsNotDecodedInto)
{
    const std::vector<std::pair<const char*, std::function<void(TChunkIHDR&)>>> spoilers = {
        {"planes freed", [](TChunkIHDR& header) { header.FreePlanes(); }},
        {"wider than its planes", [](TChunkIHDR& header) { header.Width = 500; }},
        {"taller than its planes", [](TChunkIHDR& header) { header.Height = 500; }},
        {"16-bit without low-byte plane", [](TChunkIHDR& header) { header.BitDepth = 16; }},
        {"alpha without alpha plane", [](TChunkIHDR& header) { header.ColorType = 6; }},
    };
    const Bytes data = ZlibCompress(Scanlines());
    for (const auto& [name, spoil] : spoilers) {
        SCOPED_TRACE(name);
        TPNGObject image;
        ReadBytes(image, MakePng(8, 4, 8, 2, Scanlines()));
        spoil(image.HeaderChunk());
        Bytes chunk = data;
        chunk.resize(data.size() + 4);  // room for the CRC field
        TMemoryStream stream(chunk);
        TChunk* idat = image.ChunkList().Items(1);
        EXPECT_THROW(idat->ReadBody(stream, MakeKind("IDAT"), static_cast<int32_t>(data.size())),
                     EPngInvalidIHDR);
    }
}

TEST(ReaderStreamTest, InflateBufferReturnsEveryByteOrFails)
{
    Bytes raw(5000);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 7 + i / 256);
    const Bytes packed = ZlibCompress(raw);
    std::vector<uint8_t> out = {1, 2, 3};
    EXPECT_EQ(InflateBuffer(packed.data(), packed.size(), out), InflateResult::Done);
    EXPECT_EQ(out, raw);
    EXPECT_EQ(InflateBuffer(packed.data(), packed.size(), out, raw.size()), InflateResult::Done);
    EXPECT_EQ(InflateBuffer(packed.data(), packed.size(), out, raw.size() - 1),
              InflateResult::TooLarge);

    const Bytes withDictionary = ZlibWithDictionary(raw);
    Bytes corrupt = packed;
    corrupt[2] = 0xFF;
    const std::vector<std::pair<const char*, Bytes>> failing = {
        {"empty input", {}},
        {"cut-off stream", Slice(packed, 0, packed.size() / 2)},
        {"corrupt stream", corrupt},
        {"preset dictionary", withDictionary},
    };
    for (const auto& [name, input] : failing) {
        SCOPED_TRACE(name);
        EXPECT_EQ(InflateBuffer(input.data(), input.size(), out), InflateResult::Failed);
    }
}

}  // namespace
}  // namespace draxl::test
