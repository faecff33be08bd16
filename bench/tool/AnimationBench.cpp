// Threshold and save of an animation against one still image of the same
// pixels: 64 frames of 512 x 512 RGBA against 512 x 32768. Reading is not
// timed; each run cleans a fresh copy (the copy not counted either) and
// saves it as the command line does (strongest deflate level).
//
// Usage: animation_bench [-r repeats]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "app/tool/AlphaCleanup.h"
#include "png/png.h"

using namespace draxl;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint32_t kSide = 512;
constexpr uint32_t kFrames = 64;

// Appends value big-endian, most significant byte first.
void Put32(Bytes& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

void PutChunk(Bytes& out, const char* type, const Bytes& data)
{
    Put32(out, uint32_t(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // The CRC is taken from start, just after the length, so it covers the type and body but not
    // the length.
    Put32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

// Rows with a soft-edged alpha and varied colour, as sprites have.
Bytes FrameData(uint32_t width, uint32_t height, uint32_t seed)
{
    Bytes raw;
    // Each row is a filter byte plus 4 bytes per pixel: 2049 bytes for a 512-wide row.
    raw.reserve(size_t(height) * (1 + 4 * width));
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(1);  // Sub
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t v = (x * 13 + y * 7 + seed * 31) & 0xFF;
            raw.insert(raw.end(), {uint8_t(v), uint8_t(v >> 1), uint8_t(x), uint8_t(y + seed)});
        }
    }
    uLongf size = compressBound(uLong(raw.size()));
    Bytes packed(size);
    // Level 6, into a compressBound-sized buffer cut to the size compress2 reports.
    compress2(packed.data(), &size, raw.data(), uLong(raw.size()), 6);
    packed.resize(size);
    return packed;
}

Bytes Header(uint32_t width, uint32_t height)
{
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes fields;
    Put32(fields, width);
    Put32(fields, height);
    // Bit depth 8 and colour type 6, RGBA, then compression, filter and interlace methods 0.
    fields.insert(fields.end(), {8, 6, 0, 0, 0});
    PutChunk(out, "IHDR", fields);
    return out;
}

Bytes Animation()
{
    Bytes out = Header(kSide, kSide);
    Bytes control;
    // The frame count, then a play count of 0, which APNG reads as looping without end.
    Put32(control, kFrames);
    Put32(control, 0);
    PutChunk(out, "acTL", control);
    // fcTL and fdAT draw from one counter, so sequence numbers run on across both chunk types.
    uint32_t sequence = 0;
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        Bytes fields;
        for (uint32_t value : {sequence++, kSide, kSide, 0u, 0u}) Put32(fields, value);
        // Two-byte delay numerator and denominator, then one byte each for dispose and blend
        // operations, as APNG lays out fcTL.
        fields.insert(fields.end(), {0, 4, 0, 100, 0, 0});
        PutChunk(out, "fcTL", fields);
        const Bytes data = FrameData(kSide, kSide, frame);
        // The first frame's data goes in IDAT, making it the default image too; later frames put a
        // sequence number before it in fdAT.
        if (frame == 0) {
            PutChunk(out, "IDAT", data);
            continue;
        }
        Bytes body;
        Put32(body, sequence++);
        body.insert(body.end(), data.begin(), data.end());
        PutChunk(out, "fdAT", body);
    }
    PutChunk(out, "IEND", {});
    return out;
}

Bytes Still()
{
    Bytes out = Header(kSide, kSide * kFrames);
    PutChunk(out, "IDAT", FrameData(kSide, kSide * kFrames, 0));
    PutChunk(out, "IEND", {});
    return out;
}

double ThresholdAndSaveMs(const Bytes& file, int repeats)
{
    TPNGObject source;
    TMemoryStream input(file);
    source.ExactSamples = true;
    source.ReadFromStream(input);
    // With repeats below 1 no run happens and 1e300 is returned.
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        TPNGObject working;
        // A fresh copy per run keeps each clean-up from seeing an already thresholded image;
        // copying and setting the level come before the clock starts.
        working.CopyFrom(&source);
        working.DeflateLevel = 9;
        const auto start = std::chrono::steady_clock::now();
        ApplyCleanup(working, 128, {});
        TMemoryStream output;
        working.WriteToStream(output);
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    int repeats = 3;
    // Only the exact form -r N is read; other arguments are ignored.
    if (argc == 3 && std::strcmp(argv[1], "-r") == 0) repeats = std::atoi(argv[2]);
    const double animation = ThresholdAndSaveMs(Animation(), repeats);
    const double still = ThresholdAndSaveMs(Still(), repeats);
    std::printf("threshold + save, best of %d\n", repeats);
    std::printf("  %u frames of %ux%u RGBA  %8.1f ms\n", kFrames, kSide, kSide, animation);
    std::printf("  one %ux%u RGBA image    %8.1f ms\n", kSide, kSide * kFrames, still);
    // Above 1, the animation costs more than the same pixel count as one image.
    std::printf("  ratio                     %8.2f (target <= 1.2)\n", animation / still);
    return 0;
}
