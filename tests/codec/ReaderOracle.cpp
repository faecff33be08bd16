/*
 * Builds test inputs and verdicts for the reader against libpng. IdatStream walks a file's chunks
 * and joins the IDAT payloads, and ResplitIdat rebuilds the file around that same stream cut into
 * new IDAT chunks. PlanesHold works out, for each pixel libpng decoded, what the colour, extra and
 * alpha planes must contain. It then checks each cell and reports the first mismatch with its
 * plane, position and both values.
 */
#include "ReaderOracle.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "png/codec/ByteOrder.h"

namespace draxl::test {

namespace {

Bytes Join(const std::vector<Bytes>& parts)
{
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The value a plane cell of bitCount bits holds at column x.
int Cell(const uint8_t* row, uint32_t x, int bitCount)
{
    if (bitCount >= 8) return row[x];
    const uint32_t bit = x * bitCount;
    // Cells are packed from the high bit down; for bitCount 4 and x 3, bit is 12, so the value
    // sits in byte 1 shifted by 8 - 4 - 4 = 0.
    return (row[bit / 8] >> (8 - bitCount - bit % 8)) & ((1 << bitCount) - 1);
}

// What each plane must hold for one pixel of the reference.
struct ExpectedPixel {
    int color[3];  // blue, green, red, or the cell value in color[0]
    int extra[3];
    int alpha;
};

ExpectedPixel Expect(const TPNGObject& image, const LibpngImage& ref, uint32_t x, uint32_t y)
{
    const auto& g = image.GammaMap;
    const bool wide = ref.bitDepth == 16;
    // For 16-bit samples the colour plane keeps the high byte and the extra plane the low byte;
    // narrower samples go whole into the colour plane.
    auto hi = [&](int c) { return wide ? ref.Sample(x, y, c) >> 8 : ref.Sample(x, y, c); };
    auto lo = [&](int c) { return ref.Sample(x, y, c) & 0xFF; };
    ExpectedPixel e{};
    if (ref.colorType == 2 || ref.colorType == 6) {
        for (int c = 0; c < 3; ++c) {
            // The planes store blue, green, red, so cell c takes libpng channel 2 - c, and colour
            // bytes pass through the gamma map while alpha does not.
            e.color[c] = g[hi(2 - c)];
            e.extra[c] = g[lo(2 - c)];
        }
        if (ref.colorType == 6) e.alpha = hi(3);
        return e;
    }
    e.color[0] = hi(0);
    // 2-bit grey is stored as 4-bit cells scaled by 5, so samples 0 to 3 become 0, 5, 10 and 15.
    if (ref.bitDepth == 2 && ref.colorType == 0) e.color[0] = 5 * hi(0);
    e.extra[0] = lo(0);
    if (ref.colorType == 4) e.alpha = hi(1);
    return e;
}

std::string Describe(const char* plane, uint32_t x, uint32_t y, int got, int wanted)
{
    std::ostringstream text;
    text << plane << " at (" << x << ", " << y << "): " << got << ", expected " << wanted;
    return text.str();
}

}  // namespace

Bytes IdatStream(const Bytes& png)
{
    Bytes stream;
    // Starts past the 8-byte signature; each chunk costs 12 bytes beyond its data (length, type,
    // CRC), and the walk ends when fewer than 12 bytes remain.
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = LoadBigEndian32(&png[at]);
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0)
            stream.insert(stream.end(), png.begin() + at + 8, png.begin() + at + 8 + length);
        at += size_t{length} + 12;
    }
    return stream;
}

Bytes ResplitIdat(const Bytes& png, const std::vector<size_t>& sizes)
{
    const Bytes stream = IdatStream(png);
    PngBuilder before, idat, after;
    bool idatSeen = false;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = LoadBigEndian32(&png[at]);
        const bool isIdat = std::memcmp(&png[at + 4], "IDAT", 4) == 0;
        idatSeen = idatSeen || isIdat;
        // Non-IDAT chunks are copied with their CRC, keeping their place before or after the IDAT
        // run; every old IDAT chunk is dropped.
        if (!isIdat)
            (idatSeen ? after : before)
                .Raw(Bytes(png.begin() + at, png.begin() + at + length + 12));
        at += size_t{length} + 12;
    }
    size_t used = 0;
    for (size_t size : sizes) {
        // Clamped so sizes beyond the stream give empty chunks; with a 20-byte stream, sizes {0,
        // 5} give chunks of 0, 5 and then 15 bytes.
        const size_t take = std::min(size, stream.size() - used);
        idat.Chunk("IDAT", Bytes(stream.begin() + used, stream.begin() + used + take));
        used += take;
    }
    // The last chunk is always written, even when the given sizes used up the whole stream and it
    // is empty.
    idat.Chunk("IDAT", Bytes(stream.begin() + used, stream.end()));
    return Join({Bytes(png.begin(), png.begin() + 8), before.Data(), idat.Data(), after.Data()});
}

::testing::AssertionResult PlanesHold(const TPNGObject& image, const LibpngImage& ref)
{
    if (!ref.ok) return ::testing::AssertionFailure() << "libpng failed: " << ref.error;
    const TChunkIHDR& header = image.HeaderChunk();
    if (uint32_t(header.Width) != ref.width || uint32_t(header.Height) != ref.height)
        return ::testing::AssertionFailure() << "size differs";
    const bool rgb = ref.colorType == 2 || ref.colorType == 6;
    const int bitCount = header.BitCount();
    // RGB and RGBA pixels take three colour bytes each; grey, grey-alpha and palette pixels take
    // one cell, which may be packed.
    const int cells = rgb ? 3 : 1;
    for (uint32_t y = 0; y < ref.height; ++y) {
        const uint8_t* color = image.ImageRow(int32_t(y));
        const uint8_t* extra = image.ExtraRow(int32_t(y));
        const uint8_t* alpha = image.AlphaRow(int32_t(y));
        for (uint32_t x = 0; x < ref.width; ++x) {
            const ExpectedPixel e = Expect(image, ref, x, y);
            for (int c = 0; c < cells; ++c) {
                const int got = rgb ? color[3 * x + c] : Cell(color, x, bitCount);
                if (got != e.color[c])
                    return ::testing::AssertionFailure()
                           << Describe("colour", x, y, got, e.color[c]);
                // The extra plane is checked only for 16-bit images, where it holds the low bytes.
                if (ref.bitDepth == 16 && extra[cells * x + c] != e.extra[c])
                    return ::testing::AssertionFailure()
                           << Describe("extra", x, y, extra[cells * x + c], e.extra[c]);
            }
            // Images without an alpha plane give a null row, and then alpha is not checked.
            if (alpha != nullptr && alpha[x] != e.alpha)
                return ::testing::AssertionFailure() << Describe("alpha", x, y, alpha[x], e.alpha);
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace draxl::test
