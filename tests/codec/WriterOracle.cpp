/*
 * Wraps libpng as an in-memory decoder and encoder for the writer tests. DecodeWithLibpng feeds a
 * byte buffer through a read callback, reads the header, registers unpacking and Adam7 handling,
 * reads all rows into owned buffers and widens them to one uint16_t per sample. EncodeWithLibpng
 * goes the other way: it packs samples into rows at the requested bit depth and writes them into a
 * growing byte vector, with a grey ramp as palette for indexed images. libpng errors longjmp back
 * into small setjmp functions; decoding leaves the message in the result with ok false, encoding
 * returns empty bytes.
 */
#include "WriterOracle.h"

#include <png.h>

#include <cstring>

namespace draxl::test {

namespace {

// The buffer being decoded and the offset of the next unread byte, handed to libpng as its io
// pointer; at only grows.
struct MemoryReader {
    const Bytes* data;
    size_t at;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count)
{
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // The bounds check comes before the copy so memcpy stays inside the buffer; png_error goes
    // through KeepMessage, so a truncated file ends the read with its message kept.
    if (reader->at + count > reader->data->size()) png_error(png, "read past the end");
    std::memcpy(out, reader->data->data() + reader->at, count);
    reader->at += count;
}

// Appends each piece libpng emits straight to the output, so nothing is held back and the flush
// callback has nothing to do.
void WriteToMemory(png_structp png, png_bytep data, png_size_t count)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}

void FlushNothing(png_structp) {}

// Stores the message in the string given as error pointer, then longjmps to the active setjmp; the
// handler must not return to libpng.
void KeepMessage(png_structp png, png_const_charp message)
{
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

// Warnings are dropped so that only errors end a decode or encode.
void IgnoreWarning(png_structp, png_const_charp) {}

// Rows arrive already unpacked: one byte per sample below 16 bits, two big-endian bytes at 16
// bits, so bytes 0x12 0x34 become 0x1234.
void UnpackRows(LibpngImage& image, const std::vector<std::vector<uint8_t>>& rows)
{
    const size_t perRow = size_t{image.width} * image.channels;
    image.samples.reserve(perRow * image.height);
    for (const auto& row : rows)
        for (size_t i = 0; i < perRow; ++i)
            image.samples.push_back(image.bitDepth == 16 ? (row[2 * i] << 8) | row[2 * i + 1]
                                                         : row[i]);
}

bool ReadRows(png_structp png, std::vector<png_bytep>& pointers)
{
    // Returns false when libpng fails mid-read; the rows read so far are then discarded by the
    // caller.
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, pointers.data());
    png_read_end(png, nullptr);
    return true;
}

// Each libpng call that may fail sits in its own small function with the
// setjmp, so no object with a destructor lives across a longjmp.
bool ReadHeader(png_structp png, png_infop info, LibpngImage& image)
{
    if (setjmp(png_jmpbuf(png))) return false;
    // The header fields are read before the transformations are registered, so bitDepth keeps the
    // file's depth, such as 2, rather than the unpacked one.
    png_read_info(png, info);
    image.width = png_get_image_width(png, info);
    image.height = png_get_image_height(png, info);
    image.bitDepth = png_get_bit_depth(png, info);
    image.colorType = png_get_color_type(png, info);
    image.interlace = png_get_interlace_type(png, info);
    image.channels = png_get_channels(png, info);
    png_set_packing(png);
    // Makes png_read_image run every Adam7 pass itself and hand back full rows.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return true;
}

}  // namespace

// Samples per pixel for a PNG colour type: 3 for RGB, 2 for grey with alpha, 4 for RGBA, and 1 for
// grey, palette and any other value.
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
            return 1;
    }
}

LibpngImage DecodeWithLibpng(const Bytes& data)
{
    LibpngImage image;
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &image.error, KeepMessage, IgnoreWarning);
    png_infop info = png_create_info_struct(png);
    // The reader lives in this frame until the read struct is destroyed below, so the io pointer
    // stays valid for every callback.
    MemoryReader reader{&data, 0};
    png_set_read_fn(png, &reader, ReadFromMemory);
    if (ReadHeader(png, info, image)) {
        // Row bytes after png_read_update_info include the unpacking, so each row has width times
        // channels bytes, doubled at 16 bits.
        const size_t rowBytes = png_get_rowbytes(png, info);
        std::vector<std::vector<uint8_t>> rows(image.height, std::vector<uint8_t>(rowBytes));
        std::vector<png_bytep> pointers;
        for (auto& row : rows) pointers.push_back(row.data());
        image.ok = ReadRows(png, pointers);
        // Samples are filled only after a complete read; on failure they stay empty and ok stays
        // false.
        if (image.ok) UnpackRows(image, rows);
    }
    // Reached on success and failure alike, so both structs are freed on every path.
    png_destroy_read_struct(&png, &info, nullptr);
    return image;
}

namespace {

bool WriteAll(png_structp png, png_infop info, const std::vector<png_bytep>& pointers, int bitDepth,
              int colorType)
{
    if (setjmp(png_jmpbuf(png))) return false;
    if (colorType == 3) {
        png_color palette[256];
        // A palette of 2^bitDepth grey levels evenly spread: at bit depth 2 the four entries are
        // 0, 85, 170 and 255; at 8 bits all 256 slots are used.
        const int entries = 1 << bitDepth;
        for (int i = 0; i < entries; ++i) {
            const auto level = static_cast<png_byte>(i * 255 / (entries - 1));
            palette[i] = {level, level, level};
        }
        png_set_PLTE(png, info, palette, entries);
    }
    png_write_info(png, info);
    // png_write_image takes a non-const pointer array; the rows themselves are owned by the caller
    // and stay writable.
    png_write_image(png, const_cast<png_bytepp>(pointers.data()));
    png_write_end(png, info);
    return true;
}

// Each row is zero-filled, so samples below 8 bits can be ORed in from the most significant bit;
// each sample must fit in bitDepth bits and there must be width times height times channels of
// them.
std::vector<std::vector<uint8_t>> PackRows(uint32_t width, uint32_t height, int bitDepth,
                                           int channels, const std::vector<uint16_t>& samples)
{
    const size_t perRow = size_t{width} * channels;
    std::vector<std::vector<uint8_t>> rows(height,
                                           std::vector<uint8_t>((perRow * bitDepth + 7) / 8));
    for (uint32_t y = 0; y < height; ++y) {
        for (size_t i = 0; i < perRow; ++i) {
            const uint16_t sample = samples[y * perRow + i];
            uint8_t* row = rows[y].data();
            if (bitDepth == 16) {
                row[2 * i] = static_cast<uint8_t>(sample >> 8);
                row[2 * i + 1] = static_cast<uint8_t>(sample);
            } else {
                const size_t bit = i * bitDepth;
                // At 2 bits, sample 5 starts at bit 10: byte 1, shifted left by 8 - 2 - 2 = 4, so
                // it fills bits 5 and 4.
                row[bit / 8] |= static_cast<uint8_t>(sample << (8 - bitDepth - bit % 8));
            }
        }
    }
    return rows;
}

}  // namespace

Bytes EncodeWithLibpng(uint32_t width, uint32_t height, int bitDepth, int colorType, int interlace,
                       const std::vector<uint16_t>& samples)
{
    Bytes out;
    auto rows = PackRows(width, height, bitDepth, ChannelsOf(colorType), samples);
    std::vector<png_bytep> pointers;
    for (auto& row : rows) pointers.push_back(row.data());
    std::string error;
    // The message goes to this local string and is not returned; callers learn of a failure only
    // from the empty output.
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, KeepMessage, IgnoreWarning);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, WriteToMemory, FlushNothing);
    png_set_IHDR(png, info, width, height, bitDepth, colorType, interlace,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Bytes written before the failure are dropped, so callers can tell failure by an empty
    // result.
    if (!WriteAll(png, info, pointers, bitDepth, colorType)) out.clear();
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace draxl::test
