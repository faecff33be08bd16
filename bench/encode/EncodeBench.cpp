// Encodes the same scanlines with this library's writer and with libpng at the
// same settings (Sub filter only, 64 KB IDAT chunks; libpng on zlib's default
// strategy, 32 KB window, memory level 8) at deflate levels 9 and 7, and
// prints the time and size of each and their ratios. For information it adds
// what libdeflate's levels 10 to 12 would give: the writer's time at 9 with
// the compression at 9 swapped for the one at that level, and the file the
// stream would make.
//
// Usage: encode_bench [-r repeats] [file.png ...]. Without files it encodes
// photo-like images made in code. Images of 8 bits per sample or less of
// any colour type; palettes and their transparency go along.
#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "png/codec/SamplePack.h"
#include "png/png.h"

using namespace draxl;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr int kIdatLimit = 65535;

struct Sample {
    std::string name;
    std::unique_ptr<TPNGObject> image;  // IHDR, PLTE, tRNS, IDAT and IEND only
    std::vector<Bytes> rows;            // the unfiltered scanlines, for libpng
    Bytes palette, transparency;        // PLTE and tRNS data
};

bool KeptForEncoding(const TChunk* chunk)
{
    // Casts to each of the five chunk types in turn. Any other chunk, ancillary or private,
    // answers false, and StripToImageData drops it.
    return dynamic_cast<const TChunkIHDR*>(chunk) || dynamic_cast<const TChunkPLTE*>(chunk) ||
           dynamic_cast<const TChunktRNS*>(chunk) || dynamic_cast<const TChunkIDAT*>(chunk) ||
           dynamic_cast<const TChunkIEND*>(chunk);
}

// Keeps only what both encoders write, with the identity gamma maps, so both
// encode exactly the plane values.
void StripToImageData(TPNGObject& image)
{
    // The chunks are collected first and deleted afterwards, so the chunk list is not changed
    // while it is being walked.
    std::vector<TChunk*> extra;
    for (TChunk* chunk : image.ChunkList())
        if (!KeptForEncoding(chunk)) extra.push_back(chunk);
    for (TChunk* chunk : extra) image.ChunkList().DeleteChunk(chunk);
    image.ResetGammaMaps();
    // Interlacing is switched off because libpng is set to PNG_INTERLACE_NONE, so both encoders
    // write the same scanlines.
    image.InterlaceMode = 0;
}

// The scanlines the writer filters, packed from the planes as it packs them.
std::vector<Bytes> ScanlinesOf(const TPNGObject& image)
{
    const TChunkIHDR& header = image.HeaderChunk();
    const RowSizesResult sizes = image.RowSizes();
    const PackFormat format{header.Width, sizes.RowBytes, header.BitDepth,
                            image.InverseGammaMap.data()};
    // Each row is packed from the image's separate planes with the packer chosen for the colour
    // type and depth, into RowBytes bytes with no filter byte. libpng gets these bytes, so both
    // encoders start from identical data.
    const RowPacker packer = SelectRowPacker(header.ColorType, header.BitDepth);
    // Makes Height rows of RowBytes bytes each, zero-filled before packing.
    std::vector<Bytes> rows(size_t(header.Height), Bytes(size_t(sizes.RowBytes)));
    for (int32_t y = 0; y < header.Height; ++y)
        packer(format,
               {image.ImageRow(y), image.AlphaRow(y), image.ExtraRow(y), image.AlphaLowRow(y)},
               rows[y].data());
    return rows;
}

Sample FromFile(const std::string& path)
{
    const Bytes file = bench::LoadFile(path);
    auto image = std::make_unique<TPNGObject>();
    TMemoryStream stream(file);
    image->ReadFromStream(stream);
    StripToImageData(*image);
    const TChunkIHDR& header = image->HeaderChunk();
    // A default Sample with a null image tells main to skip the file. The libpng side here is fed
    // rows of 8 bits per sample or less only.
    if (header.BitDepth > 8) return {};
    // find_last_of returns npos when there is no '/', and npos + 1 wraps to 0, so the whole path
    // becomes the name.
    Sample sample{path.substr(path.find_last_of('/') + 1), std::move(image), {}, {}, {}};
    sample.rows = ScanlinesOf(*sample.image);
    // Colour type 3 is palette-indexed. Its PLTE and tRNS bytes are read straight from the file
    // for libpng, since its rows carry only indices.
    if (header.ColorType == 3) {
        sample.palette = bench::JoinedChunks(file, "PLTE");
        sample.transparency = bench::JoinedChunks(file, "tRNS");
    } else if (TChunk* trns = sample.image->ChunkList().FindChunk<TChunktRNS>()) {
        sample.image->ChunkList().DeleteChunk(trns);  // only palettes carry it along
    }
    return sample;
}

// Smooth gradients and shapes with a little noise and a soft alpha edge, so
// that the filters and deflate see something like a photo cut-out.
Sample Synthetic(int32_t width, int32_t height, uint32_t seed)
{
    auto image = std::make_unique<TPNGObject>();
    auto* header = new TChunkIHDR(*image);
    image->ChunkList().Append(header);
    header->Width = width;
    header->Height = height;
    header->BitDepth = 8;
    header->ColorType = 6;
    // Called after width, height, depth and colour type are set, since the planes' sizes come from
    // them.
    header->PreparePlanes();
    image->ChunkList().Append(new TChunkIDAT(*image));
    image->ChunkList().Append(new TChunkIEND(*image));
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* color = image->ImageRow(y);
        uint8_t* alpha = image->AlphaRow(y);
        for (int32_t x = 0; x < width; ++x) {
            // One linear congruential step per pixel. The top three bits give 0 to 7, so noise
            // runs from -4 to 3.
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 29) - 4;
            // u and v run from 0 up to just under 1 across the image.
            const double u = double(x) / width, v = double(y) / height;
            const double wave = std::sin(u * 9 + v * 4) * std::cos(v * 7 - u * 3);
            // Scales base to 0..255, truncates it, adds the noise and clamps. For example, base
            // 0.5 and noise -4 give 127 - 4 = 123.
            auto channel = [&](double base) {
                return uint8_t(std::clamp(int(base * 255) + noise, 0, 255));
            };
            // The colour plane holds three bytes per pixel; alpha is a plane of its own.
            color[3 * x + 2] = channel(0.5 + 0.4 * wave * u);
            color[3 * x + 1] = channel(0.3 + 0.3 * v + 0.2 * wave);
            color[3 * x] = channel(0.6 - 0.4 * u * v);
            const double r = std::hypot(u - 0.5, v - 0.5);
            // r is the distance from the centre. Alpha is 255 up to r = 0.3225, falls linearly to
            // 0 at r = 0.45 and stays 0 beyond, which gives the soft edge.
            alpha[x] = uint8_t(std::clamp((0.45 - r) * 2000, 0.0, 255.0));
        }
    }
    Sample sample{"synthetic-" + std::to_string(width) + "x" + std::to_string(height),
                  std::move(image),
                  {},
                  {},
                  {}};
    sample.rows = ScanlinesOf(*sample.image);
    return sample;
}

// --- libpng ----------------------------------------------------------------------

void WriteToVector(png_structp png, png_bytep data, png_size_t count)
{
    // The io pointer is the Bytes vector passed to png_set_write_fn in EncodeLibpng, and every
    // chunk libpng emits is appended to it.
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}

// Output goes to memory, so flushing has nothing to do.
void FlushNothing(png_structp) {}

bool LibpngWrite(png_structp png, png_infop info, png_bytepp rows)
{
    // libpng reports errors by longjmp back to this point, where setjmp then returns nonzero.
    // Keeping it in this small function means the jump never crosses EncodeLibpng's vectors.
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

void SetPalette(png_structp png, png_infop info, const Sample& sample)
{
    // Three bytes per entry; a trailing partial entry is dropped by the integer division.
    std::vector<png_color> colours(sample.palette.size() / 3);
    for (size_t i = 0; i < colours.size(); ++i)
        colours[i] = {sample.palette[3 * i], sample.palette[3 * i + 1], sample.palette[3 * i + 2]};
    png_set_PLTE(png, info, colours.data(), int(colours.size()));
    if (!sample.transparency.empty())
        png_set_tRNS(png, info, sample.transparency.data(), int(sample.transparency.size()),
                     nullptr);
}

Bytes EncodeLibpng(const Sample& sample, int level)
{
    const TChunkIHDR& header = sample.image->HeaderChunk();
    std::vector<png_bytep> rows;
    // png_write_image takes non-const row pointers, hence the cast.
    for (const Bytes& row : sample.rows) rows.push_back(const_cast<png_bytep>(row.data()));
    Bytes out;
    // Reserving half the raw size up front keeps most reallocation out of the timed encode.
    out.reserve(sample.rows.size() * sample.rows[0].size() / 2);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, WriteToVector, FlushNothing);
    png_set_IHDR(png, info, header.Width, header.Height, header.BitDepth, header.ColorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (header.ColorType == 3) SetPalette(png, info, sample);
    // Sub is used on every row, with no per-row filter choice, as the writer is set to in
    // EncodeOurs.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, level);
    // The zlib settings are fixed explicitly so the comparison does not rest on libpng's defaults.
    // A buffer of kIdatLimit bytes gives IDAT chunks of that size, as the writer uses.
    png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
    png_set_compression_window_bits(png, 15);
    png_set_compression_mem_level(png, 8);
    png_set_compression_buffer_size(png, kIdatLimit);
    // A failed write gives an empty result, which shows as a size of 0 in the table.
    if (!LibpngWrite(png, info, rows.data())) out.clear();
    png_destroy_write_struct(&png, &info);
    return out;
}

// --- this writer -----------------------------------------------------------------

Bytes EncodeOurs(const Sample& sample, int level)
{
    // The Sample is const, but its image is held through a pointer, so these settings change the
    // shared image. Each call sets both values, so calls at different levels don't affect each
    // other.
    TPNGObject& image = *sample.image;
    image.FilterSet = pfSub;
    image.DeflateLevel = static_cast<uint8_t>(level);
    TMemoryStream stream;
    image.WriteToStream(stream);
    return stream.Bytes();
}

Bytes Inflated(const Bytes& stream, size_t size)
{
    // The buffer is given the exact filtered length by the caller, and the whole zlib stream is
    // decompressed into it.
    Bytes out(size);
    libdeflate_decompressor* engine = libdeflate_alloc_decompressor();
    libdeflate_zlib_decompress(engine, stream.data(), stream.size(), out.data(), out.size(),
                               nullptr);
    libdeflate_free_decompressor(engine);
    return out;
}

size_t IdatBytes(size_t streamSize)
{
    // Each chunk adds 12 bytes (length, type and CRC) around at most kIdatLimit data bytes. For
    // example, 100000 stream bytes need 2 chunks, 100024 bytes in all; 0 gives 0.
    return streamSize + 12 * ((streamSize + kIdatLimit - 1) / kIdatLimit);
}

// --- timing ----------------------------------------------------------------------

double Seconds(const std::function<size_t()>& encode, size_t& size)
{
    // steady_clock is used, so changes to the system clock don't distort the measured time.
    const auto start = std::chrono::steady_clock::now();
    // The encoded size goes back through size, and the elapsed seconds are the return value.
    size = encode();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

struct Result {
    // Times start huge so that the first std::min takes the first run.
    double ours = 1e30, libpng = 1e30;
    size_t oursSize = 0, libpngSize = 0;
};

// Interleaved runs, so that both see the same load on a shared machine; the
// fastest of each counts.
Result Compare(const Sample& sample, int level, int repeats)
{
    Result r;
    // Ours then libpng in each round. The sizes are the same on every run, so overwriting them
    // each time loses nothing.
    for (int i = 0; i < repeats; ++i) {
        r.ours =
            std::min(r.ours, Seconds([&] { return EncodeOurs(sample, level).size(); }, r.oursSize));
        r.libpng = std::min(
            r.libpng, Seconds([&] { return EncodeLibpng(sample, level).size(); }, r.libpngSize));
    }
    return r;
}

void PrintRow(const std::string& name, const std::string& level, double ours, double libpng,
              size_t oursSize, size_t libpngSize)
{
    // Times are printed in milliseconds. The two ratio columns are ours over libpng, so below 1
    // means ours is faster or smaller.
    std::printf("%-30s %-9s %9.1f %9.1f %7.3f %11zu %11zu %7.4f\n", name.c_str(), level.c_str(),
                ours * 1e3, libpng * 1e3, ours / libpng, oursSize, libpngSize,
                double(oursSize) / double(libpngSize));
}

// Level 9 of libdeflate against 10 to 12 on the writer's own filtered rows.
void PrintStrongerLevels(const Sample& sample, const Result& atNine, int repeats)
{
    // Encodes at 9 again only to get a file whose IDAT data can be unpacked.
    const Bytes file = EncodeOurs(sample, 9);
    const Bytes stream = bench::JoinedChunks(file, "IDAT");
    size_t rawSize = 0;
    // Each scanline inflates to its bytes plus one filter-type byte.
    for (const Bytes& row : sample.rows) rawSize += row.size() + 1;
    const Bytes filtered = Inflated(stream, rawSize);
    // Sized by the compress bound so that libdeflate_zlib_compress always has room for the stream.
    Bytes out(libdeflate_zlib_compress_bound(nullptr, filtered.size()));
    // Allocates a compressor at the given level and times repeats compressions of the filtered
    // data. It keeps the fastest time and leaves the stream length in size.
    auto compressSeconds = [&](int level, size_t& size) {
        libdeflate_compressor* engine = libdeflate_alloc_compressor(level);
        double best = 1e30;
        for (int i = 0; i < repeats; ++i)
            best = std::min(best, Seconds(
                                      [&] {
                                          return libdeflate_zlib_compress(engine, filtered.data(),
                                                                          filtered.size(),
                                                                          out.data(), out.size());
                                      },
                                      size));
        libdeflate_free_compressor(engine);
        return best;
    };
    size_t nineSize = 0;
    const double nine = compressSeconds(9, nineSize);
    for (int level : {10, 11, 12}) {
        size_t size = 0;
        // The writer's whole time at 9, with libdeflate's own level-9 time replaced by this
        // level's. For example, 120 ms - 40 ms + 95 ms = 175 ms.
        const double seconds = atNine.ours - nine + compressSeconds(level, size);
        // Swaps the IDAT bytes of the level-9 stream for those the new stream would take, chunk
        // overhead included.
        const size_t fileSize = file.size() - IdatBytes(stream.size()) + IdatBytes(size);
        // libpng's figures at level 9 serve as the baseline for these rows.
        PrintRow(sample.name, "ld " + std::to_string(level), seconds, atNine.libpng, fileSize,
                 atNine.libpngSize);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int repeats = 3;
    std::vector<Sample> samples;
    for (int i = 1; i < argc; ++i) {
        // -r takes the next argument; a zero, negative or non-numeric count becomes 1.
        if (std::strcmp(argv[i], "-r") == 0 && i + 1 < argc) {
            repeats = std::max(1, std::atoi(argv[++i]));
            continue;
        }
        // Every other argument is taken as a file path.
        Sample sample = FromFile(argv[i]);
        if (sample.image == nullptr)
            std::fprintf(stderr, "%s: more than 8 bits per sample, skipped\n", argv[i]);
        else
            samples.push_back(std::move(sample));
    }
    // With no usable file, two synthetic photo-like images are made instead.
    if (samples.empty()) {
        samples.push_back(Synthetic(2560, 1600, 1));
        samples.push_back(Synthetic(2048, 2048, 2));
    }
    std::printf("%-30s %-9s %9s %9s %7s %11s %11s %7s\n", "image", "level", "ours ms", "libpng ms",
                "time", "ours bytes", "libpng B", "size");
    for (const Sample& sample : samples) {
        // 9 comes last so that PrintStrongerLevels can reuse its Result right after its row.
        for (int level : {7, 9}) {
            const Result r = Compare(sample, level, repeats);
            PrintRow(sample.name, std::to_string(level), r.ours, r.libpng, r.oursSize,
                     r.libpngSize);
            if (level == 9) PrintStrongerLevels(sample, r, repeats);
        }
    }
    std::printf("(ld 10-12: libdeflate's levels beyond 9, against libpng at 9)\n");
    return 0;
}
