/*
 * Wraps libpng as an in-memory reader and writer for tests. Decode gives libpng a MemorySource,
 * picks transforms in ReadHeader, reads every row and the end chunks in ReadRows, then UnpackRows
 * stores one uint16 per sample. Any libpng error goes to KeepError, which copies the message into
 * the string passed as the error pointer and longjmps to the setjmp of the step that is running,
 * so that step returns false instead of throwing. For writing, samples are packed by PackRows or
 * random bytes are drawn by RandomRows. WriteWithLibpng then sets IHDR, an optional filter and
 * palette, and collects the output through WriteMemory.
 */
#include "LibpngOracle.h"

#include <png.h>

#include <cstring>
#include <optional>

#include "png/codec/ByteOrder.h"

namespace draxl::test {

namespace {

// Scanlines as the file stores them before filtering, samples packed.
using Rows = std::vector<Bytes>;

// data is not owned; at is the offset of the next byte to hand to libpng.
struct MemorySource {
    const Bytes* data;
    size_t at;
};

// A read past the end goes to png_error, which reaches KeepError and longjmps, so a truncated file
// fails the decode before memcpy reads beyond the buffer.
void ReadMemory(png_structp png, png_bytep out, png_size_t count)
{
    auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
    if (source->at + count > source->data->size()) png_error(png, "read past the end");
    std::memcpy(out, source->data->data() + source->at, count);
    source->at += count;
}

// Appends to the Bytes that was given as the io pointer.
void WriteMemory(png_structp png, png_bytep data, png_size_t count)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}

void NoFlush(png_structp) {}

// libpng requires its error function not to return; png_longjmp resumes at the setjmp of the
// running step, and the message is left in the string passed as the error pointer.
void KeepError(png_structp png, png_const_charp message)
{
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

// Packed bytes per row without the filter byte, e.g. width 45 at 4 bits: (45 × 4 + 7) / 8 = 23.
size_t RowBytes(const LibpngFormat& format)
{
    const size_t samplesPerRow = size_t{format.width} * ChannelsOf(format.colorType);
    return (samplesPerRow * format.bitDepth + 7) / 8;
}

// The pointers refer into rows, so rows must not be resized while they are in use.
std::vector<png_bytep> RowPointers(Rows& rows)
{
    std::vector<png_bytep> pointers;
    for (Bytes& row : rows) pointers.push_back(row.data());
    return pointers;
}

// Each libpng call that may fail sits in a small function of its own with
// the setjmp, so no object with a destructor lives across a longjmp.
bool ReadHeader(png_structp png, png_infop info, LibpngImage& image, bool rgba16)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    image.width = png_get_image_width(png, info);
    image.height = png_get_image_height(png, info);
    image.bitDepth = png_get_bit_depth(png, info);  // before unpacking widens it
    image.colorType = png_get_color_type(png, info);
    image.interlace = png_get_interlace_type(png, info);
    // Packing gives each sub-byte sample a byte of its own without scaling it; interlace handling
    // makes png_read_image return whole rows after all passes.
    png_set_packing(png);
    png_set_interlace_handling(png);
    if (rgba16) {
        // Expands palette, low-depth grey and tRNS, widens to 16 bits, turns grey into RGB and
        // adds an opaque 0xFFFF alpha last, giving four 16-bit channels.
        png_set_expand(png);
        png_set_expand_16(png);
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
    }
    // Must follow the set calls, so that channels and rowbytes reflect the transforms.
    png_read_update_info(png, info);
    image.channels = png_get_channels(png, info);
    return true;
}

// Reads through IEND too, so chunks after the image data must be sound.
bool ReadRows(png_structp png, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

// rowDepth is the depth after the transforms: 16 means big-endian pairs, anything else one byte
// per sample, e.g. 1-bit samples as 0 or 1.
void UnpackRows(const Rows& rows, int rowDepth, LibpngImage& image)
{
    const size_t perRow = size_t{image.width} * image.channels;
    image.samples.reserve(perRow * image.height);
    for (const Bytes& row : rows)
        for (size_t i = 0; i < perRow; ++i)
            image.samples.push_back(rowDepth == 16 ? LoadBigEndian16(&row[2 * i]) : row[i]);
}

// What a file holds beyond its format and rows.
struct WriteChoices {
    std::vector<png_color> palette;  // empty unless the image is indexed
    std::optional<int> filterType;   // libpng's own choice when empty
};

bool WriteRows(png_structp png, png_infop info, png_bytepp rows, const WriteChoices& choices)
{
    if (setjmp(png_jmpbuf(png))) return false;
    // PNG_FILTER_NONE shifted by the type gives libpng's single-filter flag for types 0 to 4, e.g.
    // 3 selects Average only.
    if (choices.filterType) png_set_filter(png, 0, PNG_FILTER_NONE << *choices.filterType);
    if (!choices.palette.empty())
        png_set_PLTE(png, info, choices.palette.data(), static_cast<int>(choices.palette.size()));
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

// The file libpng writes, or nothing when it refuses.
Bytes WriteWithLibpng(const LibpngFormat& format, Rows& rows, const WriteChoices& choices)
{
    Bytes out;
    std::string error;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, KeepError, IgnoreWarning);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, WriteMemory, NoFlush);
    png_set_IHDR(png, info, format.width, format.height, format.bitDepth, format.colorType,
                 format.interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A failed write leaves partial output, which is cleared.
    if (!WriteRows(png, info, RowPointers(rows).data(), choices)) out.clear();
    png_destroy_write_struct(&png, &info);
    return out;
}

using PaletteEntry = png_color (*)(int index, int entries);

std::vector<png_color> PaletteFor(const LibpngFormat& format, PaletteEntry entry)
{
    std::vector<png_color> palette;
    if (format.colorType != 3) return palette;
    // One entry per index value, e.g. depth 2 gives 4 entries.
    const int entries = 1 << format.bitDepth;
    for (int i = 0; i < entries; ++i) palette.push_back(entry(i, entries));
    return palette;
}

png_color GreyLevel(int index, int entries)
{
    // Spreads levels evenly from 0 to 255: depth 2 gives 0, 85, 170, 255.
    const auto level = static_cast<png_byte>(index * 255 / (entries - 1));
    return {level, level, level};
}

// No two entries alike, so a wrong index shows as a wrong colour.
png_color DistinctColour(int index, int)
{
    // Red equals the index, so up to 256 entries differ; blue wraps mod 256 through the cast.
    return {static_cast<png_byte>(index), static_cast<png_byte>(255 - index),
            static_cast<png_byte>(index * 7)};
}

Rows PackRows(const LibpngFormat& format, const std::vector<uint16_t>& samples)
{
    const size_t perRow = size_t{format.width} * ChannelsOf(format.colorType);
    // Zero-filled, so the ORs below start from clear bits.
    Rows rows(format.height, Bytes(RowBytes(format)));
    for (uint32_t y = 0; y < format.height; ++y) {
        uint8_t* row = rows[y].data();
        for (size_t i = 0; i < perRow; ++i) {
            const uint16_t sample = samples[y * perRow + i];
            if (format.bitDepth == 16) {
                row[2 * i] = static_cast<uint8_t>(sample >> 8);
                row[2 * i + 1] = static_cast<uint8_t>(sample);
            } else {
                const size_t bit = i * format.bitDepth;
                row[bit / 8] |= static_cast<uint8_t>(sample << (8 - format.bitDepth - bit % 8));
            }
        }
    }
    return rows;
}

Rows RandomRows(const LibpngFormat& format, uint32_t seed)
{
    Rows rows(format.height, Bytes(RowBytes(format)));
    // Multiplying scrambles the seed so that nearby seeds start far apart; each byte is the top
    // byte of the next state.
    uint32_t state = seed * 2654435761u + 1;
    for (Bytes& row : rows)
        for (uint8_t& byte : row) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<uint8_t>(state >> 24);
        }
    return rows;
}

}  // namespace

int ChannelsOf(int colorType)
{
    switch (colorType) {
        case 2:
            return 3;
        case 4:
            return 2;
        case 6:
            return 4;
        default:
            // Grey, palette and any other code count as one channel.
            return 1;
    }
}

namespace {

// A strict read fails on what libpng would only warn about: a chunk out of
// its place, repeated or of the wrong size.
void FailOnWarning(png_structp png, png_const_charp message)
{
    // Treats the warning as an error: KeepError stores the message and longjmps.
    KeepError(png, message);
}

LibpngImage Decode(const Bytes& data, bool strict, bool rgba16 = false)
{
    LibpngImage image;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &image.error, KeepError,
                                             strict ? FailOnWarning : IgnoreWarning);
    png_infop info = png_create_info_struct(png);
    // With benign errors off, libpng's benign errors fail the read as well.
    if (strict) png_set_benign_errors(png, 0);
    MemorySource source{&data, 0};
    png_set_read_fn(png, &source, ReadMemory);
    if (ReadHeader(png, info, image, rgba16)) {
        // Sized after png_read_update_info, so each row holds the transformed pixels.
        Rows rows(image.height, Bytes(png_get_rowbytes(png, info)));
        image.ok = ReadRows(png, RowPointers(rows).data());
        // image.ok stays false on any failure, with image.error holding libpng's message.
        if (image.ok) UnpackRows(rows, png_get_bit_depth(png, info), image);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return image;
}

}  // namespace

LibpngImage DecodeWithLibpng(const Bytes& data)
{
    return Decode(data, false);
}

LibpngImage DecodeWithLibpngStrictly(const Bytes& data)
{
    return Decode(data, true);
}

LibpngImage DecodeRgba16WithLibpng(const Bytes& data)
{
    return Decode(data, true, true);
}

Bytes EncodeWithLibpng(const LibpngFormat& format, const std::vector<uint16_t>& samples)
{
    Rows rows = PackRows(format, samples);
    // No filter choice, so libpng picks filters itself.
    return WriteWithLibpng(format, rows, {PaletteFor(format, GreyLevel), std::nullopt});
}

Bytes EncodeReference(const LibpngFormat& format, int filterType, uint32_t seed)
{
    Rows rows = RandomRows(format, seed);
    return WriteWithLibpng(format, rows, {PaletteFor(format, DistinctColour), filterType});
}

}  // namespace draxl::test
