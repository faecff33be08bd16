// Decodes every PNG of a folder with this reader, libpng, libspng, stb_image
// and lodepng, and inflates the same IDAT data in one call into one buffer
// with libdeflate (the floor no decoder beats). Prints the best time of each
// per file and this reader's ratios to libpng, to the best peer and to the
// floor. Every decoder reads from memory. Peers that allocate their output
// on each call get back the memory of the last one: the times compare
// decoding, not page faults.
//
// Usage: decode_bench [-r repeats] [-cpu] [-only draxl|libpng|libspng|stb|lodepng|inflate] FOLDER
// (-only times one decoder, for profiling; the others show 0). -cpu times the
// processor time of all the process's threads instead of the wall clock: on a
// busy machine that stays steady, and it counts what a second thread costs.
#include <libdeflate.h>
#include <lodepng.h>
#include <malloc.h>
#include <png.h>
#include <spng.h>
#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "png/codec/ByteOrder.h"
#include "png/codec/RowGeometry.h"
#include "png/png.h"

using namespace draxl;
using Bytes = std::vector<uint8_t>;

namespace {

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

// --- stb_image and lodepng: each allocates its output on every call -------------------

struct StbReader {
    bool Decode(const Bytes& file)
    {
        const auto* data = file.data();
        const int size = static_cast<int>(file.size());
        int width = 0, height = 0, channels = 0;
        void* pixels = stbi_is_16_bit_from_memory(data, size)
                           ? static_cast<void*>(stbi_load_16_from_memory(data, size, &width,
                                                                         &height, &channels, 0))
                           : stbi_load_from_memory(data, size, &width, &height, &channels, 0);
        stbi_image_free(pixels);
        return pixels != nullptr;
    }
};

struct LodepngReader {
    bool Decode(const Bytes& file)
    {
        LodePNGState state;
        lodepng_state_init(&state);
        state.decoder.color_convert = 0;  // samples as the file has them, like the others
        unsigned char* pixels = nullptr;
        unsigned width = 0, height = 0;
        const unsigned error =
            lodepng_decode(&pixels, &width, &height, &state, file.data(), file.size());
        std::free(pixels);
        lodepng_state_cleanup(&state);
        return error == 0;
    }
};

// --- whole-buffer inflate of the IDAT data -------------------------------------------

struct InflateFloor {
    Bytes stream;  // the IDAT data, joined
    Bytes out;     // room for every filtered row
    std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> engine{
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor};

    explicit InflateFloor(const Bytes& file) : stream(bench::JoinedChunks(file, "IDAT"))
    {
        const Bytes header = bench::JoinedChunks(file, "IHDR");
        if (header.size() < 13) return;
        const auto width = int32_t(LoadBigEndian32(&header[0]));
        const auto height = int32_t(LoadBigEndian32(&header[4]));
        const uint8_t depth = header[8], colorType = header[9], interlace = header[12];
        out.resize(
            static_cast<size_t>(FilteredDataBytes(width, height, interlace == 1, [&](int32_t w) {
                return RawRowBytes(w, colorType, depth);
            })));
    }

    bool Decode()
    {
        return libdeflate_zlib_decompress(engine.get(), stream.data(), stream.size(), out.data(),
                                          out.size(), nullptr) == LIBDEFLATE_SUCCESS;
    }
};

// Best processor time of repeats runs, in milliseconds.
double BestCpuMs(int repeats, const std::function<void()>& run)
{
    auto now = [] {
        timespec time{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
        return time.tv_sec * 1e3 + time.tv_nsec / 1e6;
    };
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        const double start = now();
        run();
        best = std::min(best, now() - start);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    int repeats = 5;
    std::string folder, only;
    bool cpu = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-r") == 0 && i + 1 < argc)
            repeats = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "-cpu") == 0)
            cpu = true;
        else if (std::strcmp(argv[i], "-only") == 0 && i + 1 < argc)
            only = argv[++i];
        else
            folder = argv[i];
    }
    if (folder.empty()) {
        std::fprintf(stderr, "usage: %s [-r repeats] [-cpu] [-only decoder] FOLDER\n", argv[0]);
        return 2;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".png") files.push_back(entry.path());
    std::sort(files.begin(), files.end());

    // Freed memory stays with the process, so that peers allocating their
    // output on each call reuse pages already touched.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);

    std::printf("%-30s %8s %8s %8s %8s %8s %8s %7s %7s %7s\n",
                cpu ? "file (best CPU of runs, ms)" : "file (best of runs, ms)", "draxl", "libpng",
                "libspng", "stb", "lodepng", "inflate", "/libpng", "/best", "/inflate");
    for (const auto& path : files) {
        const Bytes file = bench::LoadFile(path);
        OurReader ours(file);
        LibpngReader libpng;
        SpngReader spng;
        StbReader stb;
        LodepngReader lodepng;
        InflateFloor floor(file);
        bool ok = true;
        auto time = [&](const char* name, const std::function<void()>& run) {
            if (!only.empty() && only != name) return 0.0;
            return cpu ? BestCpuMs(repeats, run) : bench::BestMs(repeats, run);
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
        const double stbMs = time("stb", [&] { ok = stb.Decode(file) && ok; });
        const double lodepngMs = time("lodepng", [&] { ok = lodepng.Decode(file) && ok; });
        const double inflateMs = time("inflate", [&] { ok = floor.Decode() && ok; });
        const double bestPeerMs = std::min({libpngMs, spngMs, stbMs, lodepngMs});
        std::printf("%-30s %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %7.2f %7.2f %7.2f%s\n",
                    path.filename().c_str(), ourMs, libpngMs, spngMs, stbMs, lodepngMs, inflateMs,
                    ourMs / libpngMs, ourMs / bestPeerMs, ourMs / inflateMs,
                    ok ? "" : "  (failed)");
    }
    return 0;
}
