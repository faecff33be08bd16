// Times the transfers of the platform layer under drawing and conversion, on
// pixels of a photo: drawing without transparency (the plain path) into a
// 32-bit bitmap, 1000 x 1000 pixels of RGB and the whole photo reduced to 256
// dithered colours, and CopyTo of the latter into an 8-bit bitmap; times also
// per megapixel. With an RGBA photo, also the blended drawing of a 1280 x 800
// view of it at each zoom factor above 1:1 (the background resampled down to
// the image, blended, and enlarged again), as the window's view repaints.
// libpng only reads the photo and writes the test images, which this library
// then reads.
//
// Usage: draw_bench [-r repeats] [-z zoom-only repeats] PHOTO.png
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "png/png.h"

using namespace draxl;
using Bytes = std::vector<uint8_t>;

namespace {

struct Photo {
    uint32_t width = 0, height = 0;
    bool alpha = false;
    Bytes rgb;
    Bytes rgba;  // when the file has alpha
};

bool ReadPixels(const char* path, uint32_t format, Bytes& pixels)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) return false;
    image.format = format;
    pixels.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
}

bool ReadPhoto(const char* path, Photo& photo)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) return false;
    photo.width = image.width;
    photo.height = image.height;
    photo.alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    png_image_free(&image);
    return ReadPixels(path, PNG_FORMAT_RGB, photo.rgb) &&
           (!photo.alpha || ReadPixels(path, PNG_FORMAT_RGBA, photo.rgba));
}

// A PNG file of the pixels in the given format, read back by this library.
void Load(TPNGObject& target, uint32_t width, uint32_t height, uint32_t format, const Bytes& pixels,
          const Bytes& colourMap = {})
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    image.colormap_entries = static_cast<uint32_t>(colourMap.size() / 3);
    png_alloc_size_t size = 0;
    const void* map = colourMap.empty() ? nullptr : colourMap.data();
    png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, map);
    Bytes file(size);
    png_image_write_to_memory(&image, file.data(), &size, 0, pixels.data(), 0, map);
    file.resize(size);
    TMemoryStream stream(file);
    target.ReadFromStream(stream);
}

// The top left side x side pixels (or fewer) as an RGB image.
void LoadCrop(TPNGObject& target, const Photo& photo, uint32_t side)
{
    const uint32_t width = std::min(side, photo.width), height = std::min(side, photo.height);
    Bytes pixels;
    for (uint32_t y = 0; y < height; ++y) {
        const auto row = photo.rgb.begin() + 3 * size_t(y) * photo.width;
        pixels.insert(pixels.end(), row, row + 3 * width);
    }
    Load(target, width, height, PNG_FORMAT_RGB, pixels);
}

// Each pixel to one of 8 reds, 8 greens and 4 blues, ordered-dithered, so
// that neighbours vary as in a photo saved with 256 colours.
void LoadIndexed(TPNGObject& target, const Photo& photo)
{
    Bytes colourMap;
    for (int i = 0; i < 256; ++i)
        colourMap.insert(colourMap.end(),
                         {uint8_t((i >> 5) * 255 / 7), uint8_t(((i >> 2) & 7) * 255 / 7),
                          uint8_t((i & 3) * 255 / 3)});
    static constexpr int kBayer[4][4] = {
        {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    auto level = [](int value, int levels, int threshold) {
        return std::min(levels - 1, (value * (levels - 1) * 16 + threshold * 255) / (255 * 16));
    };
    Bytes indices(size_t(photo.width) * photo.height);
    for (uint32_t y = 0; y < photo.height; ++y)
        for (uint32_t x = 0; x < photo.width; ++x) {
            const size_t i = size_t(y) * photo.width + x;
            const uint8_t* p = &photo.rgb[3 * i];
            const int threshold = kBayer[y % 4][x % 4];
            indices[i] = uint8_t(level(p[0], 8, threshold) << 5 | level(p[1], 8, threshold) << 2 |
                                 level(p[2], 4, threshold));
        }
    Load(target, photo.width, photo.height, PNG_FORMAT_RGB_COLORMAP, indices, colourMap);
}

double Megapixels(const TPNGObject& image)
{
    return double(image.Width()) * image.Height() / 1e6;
}

void TimePlainDraw(const char* what, TPNGObject& image, int repeats)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf32bit);
    bitmap.SetSize(image.Width(), image.Height());
    const TRect all{0, 0, image.Width(), image.Height()};
    const double ms = bench::BestMs(repeats, [&] { image.Paint(bitmap.Canvas(), all); });
    std::printf("%-44s %9.2f ms %9.2f ms/MP\n", what, ms, ms / Megapixels(image));
}

// A 1280 x 800 view of the photo enlarged by each zoom factor, scrolled into
// its middle, repainted over a plain background as the window's view does.
void TimeBlendedZooms(const Photo& photo, int repeats)
{
    TPNGObject image;
    Load(image, photo.width, photo.height, PNG_FORMAT_RGBA, photo.rgba);
    TBitmap view;
    view.SetPixelFormat(TPixelFormat::pf32bit);
    view.SetSize(1280, 800);
    const BitmapObject& pixels = *view.Canvas().Handle()->bitmap;
    auto* first = reinterpret_cast<uint32_t*>(pixels.bits);
    for (const double zoom : {1.5, 2.0, 3.0, 4.0, 8.0, 32.0}) {
        const auto width = int32_t(photo.width * zoom), height = int32_t(photo.height * zoom);
        const int32_t left = -(width - 1280) / 2, top = -(height - 800) / 2;
        const TRect rect{left, top, left + width, top + height};
        const double ms = bench::BestMs(repeats, [&] {
            std::fill(first, first + size_t(pixels.stride / 4) * pixels.height, 0xFFF0F0F0u);
            image.Paint(view.Canvas(), rect);
        });
        char what[64];
        std::snprintf(what, sizeof what, "blended 1280x800 view at %.0f%%", zoom * 100);
        std::printf("%-44s %9.2f ms  target <= 30 ms\n", what, ms);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int repeats = 20;
    int zoomOnly = 0;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-r") == 0 && i + 1 < argc)
            repeats = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "-z") == 0 && i + 1 < argc)
            zoomOnly = std::max(1, std::atoi(argv[++i]));
        else
            path = argv[i];
    }
    Photo photo;
    if (path == nullptr || !ReadPhoto(path, photo)) {
        std::fprintf(stderr, "usage: %s [-r repeats] [-z zoom-only repeats] PHOTO.png\n", argv[0]);
        return 2;
    }
    if (zoomOnly > 0) {
        if (photo.alpha) TimeBlendedZooms(photo, zoomOnly);
        return 0;
    }

    TPNGObject rgb, indexed;
    LoadCrop(rgb, photo, 1000);
    LoadIndexed(indexed, photo);
    TimePlainDraw("plain draw, RGB into 32 bits", rgb, repeats);
    TimePlainDraw("plain draw, 256 colours into 32 bits", indexed, repeats);
    TBitmap bitmap;
    const double ms = bench::BestMs(repeats, [&] { indexed.CopyTo(bitmap); });
    const bool eightBits = bitmap.PixelFormat() == TPixelFormat::pf8bit;
    std::printf("%-44s %9.2f ms %9.2f ms/MP%s\n", "CopyTo, 256 colours into an 8-bit bitmap", ms,
                ms / Megapixels(indexed), eightBits ? "" : " (not 8 bits!)");
    if (photo.alpha) TimeBlendedZooms(photo, repeats);
    return 0;
}
