/*
 * Uses libpng as a second encoder and decoder for testing the reader, entirely in memory.
 * DecodeReference feeds the file through ReadMemory, reads the header with packing and interlace
 * handling turned on, reads the whole image, then flattens the rows into one sample per entry.
 * EncodeReference writes random rows with a single chosen filter through WriteMemory. IdatStream
 * and ResplitIdat walk the chunk list to pull out or recut the zlib stream. PlanesHold compares
 * each pixel of the image's planes with what Expect derives from the decoded samples. libpng
 * errors reach Fail, which records the message and longjmps back into the small setjmp wrappers,
 * and these then return false.
 */
#include "DifferentialOracle.h"

#include <png.h>

#include <cstring>
#include <sstream>

#include "png/ByteOrder.h"

namespace draxl::test {

namespace {

// Cursor for libpng's read callback: data is the whole file and at is the offset of the next
// unread byte.
struct MemorySource {
    const Bytes* data;
    size_t at;
};

void ReadMemory(png_structp png, png_bytep out, png_size_t count)
{
    auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
    // Reading past the end raises a libpng error, so a truncated file ends in Fail and the
    // enclosing setjmp returns false instead of reading out of bounds.
    if (source->at + count > source->data->size()) png_error(png, "read past the end");
    std::memcpy(out, source->data->data() + source->at, count);
    source->at += count;
}

void WriteMemory(png_structp png, png_bytep data, png_size_t count)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    // out is the Bytes handed to png_set_write_fn; every block libpng emits is appended in order.
    out->insert(out->end(), data, data + count);
}

void NoFlush(png_structp) {}

// The error pointer is the string given when the struct was created: image.error for reading, a
// local string for writing.
void Fail(png_structp png, png_const_charp message)
{
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

void NoWarning(png_structp, png_const_charp) {}

int ChannelCount(int colorType)
{
    // PNG colour types: 2 (RGB) has three channels, 4 (grey with alpha) two, 6 (RGBA) four, and
    // grey 0 and palette 3 one.
    return colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
}

// Each libpng call that may fail sits in a small function of its own with
// the setjmp, so no object with a destructor lives across a longjmp.
bool ReadInfo(png_structp png, png_infop info, ReferenceImage& image)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    image.bitDepth = png_get_bit_depth(png, info);  // before unpacking widens it
    // Packing gives sub-byte samples one byte each, and interlace handling makes png_read_image
    // return complete rows; png_read_update_info then makes channels and rowbytes reflect these
    // transforms.
    png_set_packing(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    image.width = png_get_image_width(png, info);
    image.height = png_get_image_height(png, info);
    image.colorType = png_get_color_type(png, info);
    image.channels = png_get_channels(png, info);
    return true;
}

bool ReadImage(png_structp png, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    return true;
}

bool WriteImage(png_structp png, png_infop info, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

std::vector<std::vector<uint8_t>> RandomRows(const ReferenceFormat& format, uint32_t seed)
{
    const size_t samplesPerRow = size_t{format.width} * ChannelCount(format.colorType);
    // Rounded up to whole bytes without the filter byte, e.g. width 9 at one grey bit is 9 bits,
    // so 2 bytes.
    const size_t rowBytes = (samplesPerRow * format.bitDepth + 7) / 8;
    std::vector<std::vector<uint8_t>> rows(format.height, std::vector<uint8_t>(rowBytes));
    // Seed 0 still starts at state 1, and neighbouring seeds are spread apart so they give
    // unrelated rows.
    uint32_t state = seed * 2654435761u + 1;
    for (auto& row : rows)
        for (auto& byte : row) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<uint8_t>(state >> 24);
        }
    return rows;
}

Bytes Join(const std::vector<Bytes>& parts)
{
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The value a plane cell of bitCount bits holds at column x.
int Cell(const uint8_t* row, uint32_t x, int bitCount)
{
    // Sub-byte cells are packed most significant bits first: with bitCount 2 and x 5, bit 10 sits
    // in byte 1, shifted right by 4 and masked with 3.
    if (bitCount >= 8) return row[x];
    const uint32_t bit = x * bitCount;
    return (row[bit / 8] >> (8 - bitCount - bit % 8)) & ((1 << bitCount) - 1);
}

// What each plane must hold for one pixel of the reference.
struct ExpectedPixel {
    int color[3];  // blue, green, red, or the cell value in color[0]
    int extra[3];
    int alpha;
};

ExpectedPixel Expect(const TPNGObject& image, const ReferenceImage& ref, uint32_t x, uint32_t y)
{
    // The gamma map is indexed by a byte value and applies only to the colour and extra cells of
    // RGB images.
    const auto& g = image.GammaMap;
    const bool wide = ref.bitDepth == 16;
    // hi is the high byte of a 16-bit sample or the whole sample otherwise; lo is the low byte,
    // which matters only at depth 16.
    auto hi = [&](int c) { return wide ? ref.Sample(x, y, c) >> 8 : ref.Sample(x, y, c); };
    auto lo = [&](int c) { return ref.Sample(x, y, c) & 0xFF; };
    ExpectedPixel e{};
    if (ref.colorType == 2 || ref.colorType == 6) {
        for (int c = 0; c < 3; ++c) {
            // The colour and extra planes store blue, green, red, so cell c takes channel 2 - c;
            // alpha is not mapped.
            e.color[c] = g[hi(2 - c)];
            e.extra[c] = g[lo(2 - c)];
        }
        if (ref.colorType == 6) e.alpha = hi(3);
        return e;
    }
    e.color[0] = hi(0);
    // A 2-bit grey sample is expected as five times its value, so 3 becomes 15.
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

ReferenceImage DecodeReference(const Bytes& data)
{
    ReferenceImage image;
    // On failure, Fail writes its message into image.error, which PlanesHold reports.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &image.error, Fail, NoWarning);
    png_infop info = png_create_info_struct(png);
    MemorySource source{&data, 0};
    png_set_read_fn(png, &source, ReadMemory);
    // If the header fails, the image keeps ok false and no samples.
    if (ReadInfo(png, info, image)) {
        // Row size is read after png_read_update_info, so it covers the unpacked samples.
        std::vector<Bytes> rows(image.height, Bytes(png_get_rowbytes(png, info)));
        std::vector<png_bytep> pointers;
        for (auto& row : rows) pointers.push_back(row.data());
        image.ok = ReadImage(png, pointers.data());
        const size_t perRow = size_t{image.width} * image.channels;
        for (const auto& row : rows)
            for (size_t i = 0; i < perRow && image.ok; ++i)
                image.samples.push_back(image.bitDepth == 16 ? LoadBigEndian16(&row[2 * i])
                                                             : row[i]);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return image;
}

Bytes EncodeReference(const ReferenceFormat& format, int filterType, uint32_t seed)
{
    auto rows = RandomRows(format, seed);
    std::vector<png_bytep> pointers;
    for (auto& row : rows) pointers.push_back(row.data());
    Bytes out;
    std::string error;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, Fail, NoWarning);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, WriteMemory, NoFlush);
    png_set_IHDR(png, info, format.width, format.height, format.bitDepth, format.colorType,
                 format.interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // libpng's filter flags are single bits starting at PNG_FILTER_NONE, so shifting by 0 to 4
    // selects exactly one of None, Sub, Up, Average or Paeth.
    png_set_filter(png, 0, PNG_FILTER_NONE << filterType);
    png_color palette[256];
    if (format.colorType == 3) {
        for (int i = 0; i < 256; ++i)
            palette[i] = {static_cast<png_byte>(i), static_cast<png_byte>(255 - i),
                          static_cast<png_byte>(i * 7)};
        // Only the first 2^depth of the 256 built entries go into PLTE, e.g. 4 entries at depth 2.
        png_set_PLTE(png, info, palette, 1 << format.bitDepth);
    }
    // An empty result tells the caller that libpng refused the format.
    if (!WriteImage(png, info, pointers.data())) out.clear();
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes IdatStream(const Bytes& png)
{
    Bytes stream;
    // Chunks start after the 8-byte signature and each has 12 bytes besides its data: length, type
    // and CRC. The walk stops once fewer than 12 bytes remain.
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
    // Chunks other than IDAT are sorted into those before the first IDAT and those after it; the
    // IDATs themselves are rebuilt from the joined stream.
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = LoadBigEndian32(&png[at]);
        const bool isIdat = std::memcmp(&png[at + 4], "IDAT", 4) == 0;
        idatSeen = idatSeen || isIdat;
        if (!isIdat)
            (idatSeen ? after : before)
                .Raw(Bytes(png.begin() + at, png.begin() + at + length + 12));
        at += size_t{length} + 12;
    }
    size_t used = 0;
    for (size_t size : sizes) {
        // take is clamped to what remains, so sizes past the stream give empty chunks: a 100-byte
        // stream with sizes {60, 60} gives 60 and 40, then an empty final chunk.
        const size_t take = std::min(size, stream.size() - used);
        idat.Chunk("IDAT", Bytes(stream.begin() + used, stream.begin() + used + take));
        used += take;
    }
    idat.Chunk("IDAT", Bytes(stream.begin() + used, stream.end()));
    // The signature is copied, then the chunks are laid out in their original order around the new
    // IDAT run.
    return Join({Bytes(png.begin(), png.begin() + 8), before.Data(), idat.Data(), after.Data()});
}

::testing::AssertionResult PlanesHold(const TPNGObject& image, const ReferenceImage& ref)
{
    if (!ref.ok) return ::testing::AssertionFailure() << "libpng failed: " << ref.error;
    const TChunkIHDR& header = image.HeaderChunk();
    if (uint32_t(header.Width) != ref.width || uint32_t(header.Height) != ref.height)
        return ::testing::AssertionFailure() << "size differs";
    const bool rgb = ref.colorType == 2 || ref.colorType == 6;
    // The header's bit count decides how Cell unpacks grey and palette cells.
    const int bitCount = header.BitCount();
    const int cells = rgb ? 3 : 1;
    for (uint32_t y = 0; y < ref.height; ++y) {
        const uint8_t* color = image.ImageRow(int32_t(y));
        const uint8_t* extra = image.ExtraRow(int32_t(y));
        // The alpha row is null when the image has no alpha plane, and alpha is then not checked.
        const uint8_t* alpha = image.AlphaRow(int32_t(y));
        for (uint32_t x = 0; x < ref.width; ++x) {
            const ExpectedPixel e = Expect(image, ref, x, y);
            for (int c = 0; c < cells; ++c) {
                const int got = rgb ? color[3 * x + c] : Cell(color, x, bitCount);
                if (got != e.color[c])
                    return ::testing::AssertionFailure()
                           << Describe("colour", x, y, got, e.color[c]);
                // The extra plane is compared only at depth 16, with the same cell layout as the
                // colour plane.
                if (ref.bitDepth == 16 && extra[cells * x + c] != e.extra[c])
                    return ::testing::AssertionFailure()
                           << Describe("extra", x, y, extra[cells * x + c], e.extra[c]);
            }
            if (alpha != nullptr && alpha[x] != e.alpha)
                return ::testing::AssertionFailure() << Describe("alpha", x, y, alpha[x], e.alpha);
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace draxl::test
