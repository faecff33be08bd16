// Encodes the same RGBA pixels with this library's writer and with libpng at
// the same settings (Sub filter only; deflate level 9 and 7, default strategy,
// 32 KB window, memory level 8, 64 KB IDAT chunks) and prints the time and the
// size of each and their ratios.
//
// Usage: encode_bench [-r repeats] [file.png ...]. Without files it encodes
// photo-like images made in code.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "png/png.h"

using namespace draxl;

namespace {

struct Sample {
    std::string name;
    std::unique_ptr<TPNGObject> image;  // IHDR, IDAT and IEND only
    std::vector<uint8_t> rgba;          // the same pixels for libpng, rows top-down
};

// Keeps only what both encoders write, with the identity gamma maps, so both
// encode exactly the plane values.
void StripToImageData(TPNGObject& image)
{
    std::vector<TChunk*> extra;
    for (TChunk* chunk : image.ChunkList())
        if (dynamic_cast<TChunkIHDR*>(chunk) == nullptr &&
            dynamic_cast<TChunkIDAT*>(chunk) == nullptr &&
            dynamic_cast<TChunkIEND*>(chunk) == nullptr)
            extra.push_back(chunk);
    for (TChunk* chunk : extra) image.ChunkList().DeleteChunk(chunk);
    image.ResetGammaMaps();
}

std::vector<uint8_t> RgbaOf(const TPNGObject& image)
{
    const TChunkIHDR& header = image.HeaderChunk();
    std::vector<uint8_t> rgba;
    rgba.reserve(size_t(header.Width) * header.Height * 4);
    for (int32_t y = 0; y < header.Height; ++y) {
        const uint8_t* color = image.ImageRow(y);
        const uint8_t* alpha = image.AlphaRow(y);
        for (int32_t x = 0; x < header.Width; ++x)
            rgba.insert(rgba.end(), {color[3 * x + 2], color[3 * x + 1], color[3 * x], alpha[x]});
    }
    return rgba;
}

Sample FromFile(const std::string& path)
{
    auto image = std::make_unique<TPNGObject>();
    TFileStream stream(path, TFileStream::Mode::OpenReadDenyWrite);
    image->ReadFromStream(stream);
    StripToImageData(*image);
    image->InterlaceMode = 0;
    const TChunkIHDR& header = image->HeaderChunk();
    if (header.ColorType != 6 || header.BitDepth != 8) return {};
    Sample sample{path.substr(path.find_last_of('/') + 1), std::move(image), {}};
    sample.rgba = RgbaOf(*sample.image);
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
    header->PreparePlanes();
    image->ChunkList().Append(new TChunkIDAT(*image));
    image->ChunkList().Append(new TChunkIEND(*image));
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* color = image->ImageRow(y);
        uint8_t* alpha = image->AlphaRow(y);
        for (int32_t x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 29) - 4;
            const double u = double(x) / width, v = double(y) / height;
            const double wave = std::sin(u * 9 + v * 4) * std::cos(v * 7 - u * 3);
            auto channel = [&](double base) {
                return uint8_t(std::clamp(int(base * 255) + noise, 0, 255));
            };
            color[3 * x + 2] = channel(0.5 + 0.4 * wave * u);
            color[3 * x + 1] = channel(0.3 + 0.3 * v + 0.2 * wave);
            color[3 * x] = channel(0.6 - 0.4 * u * v);
            const double r = std::hypot(u - 0.5, v - 0.5);
            alpha[x] = uint8_t(std::clamp((0.45 - r) * 2000, 0.0, 255.0));
        }
    }
    Sample sample{
        "synthetic-" + std::to_string(width) + "x" + std::to_string(height), std::move(image), {}};
    sample.rgba = RgbaOf(*sample.image);
    return sample;
}

void WriteToVector(png_structp png, png_bytep data, png_size_t count)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}

void FlushNothing(png_structp) {}

bool LibpngWrite(png_structp png, png_infop info, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

std::vector<uint8_t> EncodeLibpng(const Sample& sample, int level)
{
    const TChunkIHDR& header = sample.image->HeaderChunk();
    std::vector<png_bytep> rows(header.Height);
    for (int32_t y = 0; y < header.Height; ++y)
        rows[y] = const_cast<png_bytep>(sample.rgba.data()) + size_t(y) * header.Width * 4;
    std::vector<uint8_t> out;
    out.reserve(sample.rgba.size() / 2);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, WriteToVector, FlushNothing);
    png_set_IHDR(png, info, header.Width, header.Height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, level);
    png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
    png_set_compression_window_bits(png, 15);
    png_set_compression_mem_level(png, 8);
    png_set_compression_buffer_size(png, 65535);
    if (!LibpngWrite(png, info, rows.data())) out.clear();
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<uint8_t> EncodeOurs(const Sample& sample, int level)
{
    TPNGObject& image = *sample.image;
    image.FilterSet = pfSub;
    image.DeflateLevel = static_cast<uint8_t>(level);
    TMemoryStream stream;
    image.WriteToStream(stream);
    return stream.Bytes();
}

template <class Encode>
double Seconds(Encode encode, size_t& size)
{
    const auto start = std::chrono::steady_clock::now();
    size = encode().size();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

void Compare(const Sample& sample, int level, int repeats)
{
    size_t oursSize = 0;
    size_t libpngSize = 0;
    // Interleaved runs, so that both see the same load on a shared machine;
    // the fastest of each counts.
    double ours = 1e30;
    double libpng = 1e30;
    for (int i = 0; i < repeats; ++i) {
        ours = std::min(ours, Seconds([&] { return EncodeOurs(sample, level); }, oursSize));
        libpng = std::min(libpng, Seconds([&] { return EncodeLibpng(sample, level); }, libpngSize));
    }
    const double megabytes = sample.rgba.size() / 1e6;
    std::printf("%-34s %5d %9.1f %9.1f %7.3f %11zu %11zu %7.4f %8.1f\n", sample.name.c_str(), level,
                ours * 1e3, libpng * 1e3, ours / libpng, oursSize, libpngSize,
                double(oursSize) / double(libpngSize), megabytes / ours);
}

}  // namespace

int main(int argc, char** argv)
{
    int repeats = 3;
    std::vector<Sample> samples;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-r") == 0 && i + 1 < argc) {
            repeats = std::max(1, std::atoi(argv[++i]));
            continue;
        }
        Sample sample = FromFile(argv[i]);
        if (sample.image == nullptr)
            std::fprintf(stderr, "%s: not an 8-bit RGBA image, skipped\n", argv[i]);
        else
            samples.push_back(std::move(sample));
    }
    if (samples.empty()) {
        samples.push_back(Synthetic(2560, 1600, 1));
        samples.push_back(Synthetic(2048, 2048, 2));
    }
    std::printf("%-34s %5s %9s %9s %7s %11s %11s %7s %8s\n", "image", "level", "ours ms",
                "libpng ms", "time", "ours bytes", "libpng B", "size", "ours MB/s");
    for (int level : {9, 7})
        for (const Sample& sample : samples) Compare(sample, level, repeats);
    return 0;
}
