// Decodes every PNG of a folder with this reader, libpng and libspng, and
// inflates the same IDAT data in one call into one buffer (the floor no
// decoder beats). Prints the best time of each per file and their ratios.
// Every decoder reads from memory and reuses its output memory across
// repeats, so the times compare decoding, not page faults.
//
// Usage: decode_bench [-r repeats] [-only draxl|libpng|libspng|inflate] FOLDER
// (-only times one decoder, for profiling; the others show 0).
#include <png.h>
#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "png/ByteOrder.h"
#include "png/codec/RowGeometry.h"
#include "png/png.h"

using namespace draxl;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes Load(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Best wall time of repeats runs, in milliseconds.
double BestMs(int repeats, const std::function<void()>& run)
{
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

// --- this reader ---------------------------------------------------------------

// One image object for all repeats, as a viewer reopening files keeps it.
struct OurReader {
    TPNGObject image;
    TMemoryStream stream;
    explicit OurReader(const Bytes& file) : stream(file) {}
    void Decode()
    {
        stream.SetPosition(0);
        image.ReadFromStream(stream);
    }
};

// --- libpng ----------------------------------------------------------------------

struct MemorySource {
    const Bytes* data;
    size_t at;
};

void ReadMemory(png_structp png, png_bytep out, png_size_t count)
{
    auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
    if (source->at + count > source->data->size()) png_error(png, "read past the end");
    std::memcpy(out, source->data->data() + source->at, count);
    source->at += count;
}

bool LibpngInto(png_structp png, png_infop info, Bytes& pixels, std::vector<png_bytep>& rows)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    const uint32_t height = png_get_image_height(png, info);
    pixels.resize(rowBytes * height);
    rows.resize(height);
    for (uint32_t y = 0; y < height; ++y) rows[y] = pixels.data() + y * rowBytes;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    return true;
}

struct LibpngReader {
    Bytes pixels;
    std::vector<png_bytep> rows;
    bool Decode(const Bytes& file)
    {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        MemorySource source{&file, 0};
        png_set_read_fn(png, &source, ReadMemory);
        const bool ok = LibpngInto(png, info, pixels, rows);
        png_destroy_read_struct(&png, &info, nullptr);
        return ok;
    }
};

// --- libspng ---------------------------------------------------------------------

struct SpngReader {
    Bytes pixels;
    bool Decode(const Bytes& file)
    {
        spng_ctx* ctx = spng_ctx_new(0);
        spng_set_png_buffer(ctx, file.data(), file.size());
        size_t size = 0;
        bool ok = spng_decoded_image_size(ctx, SPNG_FMT_PNG, &size) == 0;
        if (ok) {
            pixels.resize(size);
            ok = spng_decode_image(ctx, pixels.data(), size, SPNG_FMT_PNG, 0) == 0;
        }
        spng_ctx_free(ctx);
        return ok;
    }
};

// --- plain inflate of the IDAT data ------------------------------------------------

struct InflateFloor {
    Bytes stream;  // the IDAT data, joined
    Bytes out;     // room for every filtered row

    explicit InflateFloor(const Bytes& file)
    {
        uint32_t width = 0, height = 0;
        uint8_t depth = 0, colorType = 0, interlace = 0;
        for (size_t at = 8; at + 12 <= file.size();) {
            const uint32_t length = LoadBigEndian32(&file[at]);
            const uint8_t* data = &file[at + 8];
            if (std::memcmp(&file[at + 4], "IHDR", 4) == 0) {
                width = LoadBigEndian32(data);
                height = LoadBigEndian32(data + 4);
                depth = data[8];
                colorType = data[9];
                interlace = data[12];
            }
            if (std::memcmp(&file[at + 4], "IDAT", 4) == 0)
                stream.insert(stream.end(), data, data + length);
            at += size_t{length} + 12;
        }
        out.resize(FilteredBytes(int32_t(width), int32_t(height), colorType, depth, interlace));
    }

    static size_t FilteredBytes(int32_t width, int32_t height, uint8_t colorType, uint8_t depth,
                                uint8_t interlace)
    {
        if (interlace == 0) return size_t(height) * (RawRowBytes(width, colorType, depth) + 1);
        size_t total = 0;
        for (const Adam7Pass& pass : kAdam7Passes) {
            const int32_t passWidth = PassWidth(pass, width);
            if (passWidth == 0 || pass.startRow >= height) continue;
            const size_t rows = (height - pass.startRow + pass.rowStep - 1) / pass.rowStep;
            total += rows * (RawRowBytes(passWidth, colorType, depth) + 1);
        }
        return total;
    }

    bool Decode()
    {
        uLongf size = out.size();
        return uncompress(out.data(), &size, stream.data(), stream.size()) == Z_OK;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    int repeats = 5;
    std::string folder, only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-r") == 0 && i + 1 < argc)
            repeats = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "-only") == 0 && i + 1 < argc)
            only = argv[++i];
        else
            folder = argv[i];
    }
    if (folder.empty()) {
        std::fprintf(stderr, "usage: %s [-r repeats] FOLDER\n", argv[0]);
        return 2;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".png") files.push_back(entry.path());
    std::sort(files.begin(), files.end());

    std::printf("%-32s %9s %9s %9s %9s %8s %8s %8s\n", "file (best of runs, ms)", "draxl", "libpng",
                "libspng", "inflate", "/libpng", "/best", "/inflate");
    for (const auto& path : files) {
        const Bytes file = Load(path);
        OurReader ours(file);
        LibpngReader libpng;
        SpngReader spng;
        InflateFloor floor(file);
        bool ok = true;
        auto time = [&](const char* name, const std::function<void()>& run) {
            return only.empty() || only == name ? BestMs(repeats, run) : 0.0;
        };
        const double ourMs = time("draxl", [&] {
            try {
                ours.Decode();
            } catch (const Exception& error) {
                std::fprintf(stderr, "%s: %s\n", path.filename().c_str(), error.what());
                ok = false;
            }
        });
        const double libpngMs = time("libpng", [&] { ok = libpng.Decode(file) && ok; });
        const double spngMs = time("libspng", [&] { ok = spng.Decode(file) && ok; });
        const double inflateMs = time("inflate", [&] { ok = floor.Decode() && ok; });
        std::printf("%-32s %9.2f %9.2f %9.2f %9.2f %8.2f %8.2f %8.2f%s\n", path.filename().c_str(),
                    ourMs, libpngMs, spngMs, inflateMs, ourMs / libpngMs,
                    ourMs / std::min(libpngMs, spngMs), ourMs / inflateMs, ok ? "" : "  (failed)");
    }
    return 0;
}
