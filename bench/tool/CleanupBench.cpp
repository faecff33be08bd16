// The clean-ups under the threshold on a large image, each timed on a fresh
// copy (the copy not counted) and set against blackening as the tool did it
// before the clean-ups shared its row pass (kept here as the baseline, timed
// alternately with the row pass's blackening).
//
// Usage: cleanup_bench [-r repeats] [-o NAME@THRESHOLD]... FILE.png...
// (-o times only the cases named so, e.g. -o bleed@255 or -o "bleed 1 thread@255")
// (the corpus's photo-glow-4096x4096.png and photo-cutout-2560x1600.png are
// the images the targets are set for)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/tool/AlphaCleanup.h"
#include "app/tool/Bleed.h"
#include "app/tool/ImageFiles.h"
#include "png/png.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace draxl;

namespace {

// The blackening step before the clean-ups: alpha tested 16 pixels at once,
// blocks all below cleared whole, mixed ones per pixel.
constexpr int32_t kBlock = 16;

template <int samples>
void BaselineEach(uint8_t* colour, const uint8_t* alpha, int32_t width, uint8_t threshold)
{
    for (int32_t x = 0; x < width; ++x) {
        const uint8_t keep = alpha[x] < threshold ? 0 : 0xFF;
        for (int sample = 0; sample < samples; ++sample) colour[samples * x + sample] &= keep;
    }
}

uint32_t BaselineMask(const uint8_t* alpha, uint8_t threshold)
{
#if defined(__SSE2__)
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i limit = _mm_set1_epi8(static_cast<char>(threshold ^ 0x80));
    const __m128i values =
        _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha)), flip);
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(values, limit)));
#else
    uint32_t below = 0;
    for (int32_t i = 0; i < kBlock; ++i) below |= uint32_t{alpha[i] < threshold} << i;
    return below;
#endif
}

template <int samples>
void BaselineRow(uint8_t* colour, const uint8_t* alpha, int32_t width, uint8_t threshold)
{
    int32_t x = 0;
    for (; x + kBlock <= width; x += kBlock) {
        const uint32_t below = BaselineMask(alpha + x, threshold);
        if (below == 0) continue;
        if (below == (1u << kBlock) - 1)
            std::memset(colour + samples * x, 0, samples * kBlock);
        else
            BaselineEach<samples>(colour + samples * x, alpha + x, kBlock, threshold);
    }
    BaselineEach<samples>(colour + samples * x, alpha + x, width - x, threshold);
}

void BaselineBlacken(TPNGObject& image, uint8_t threshold)
{
    const bool rgb = image.HeaderChunk().ColorType == 6;
    for (int32_t y = 0; y < image.Height(); ++y)
        rgb ? BaselineRow<3>(image.ImageRow(y), image.AlphaRow(y), image.Width(), threshold)
            : BaselineRow<1>(image.ImageRow(y), image.AlphaRow(y), image.Width(), threshold);
}

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> runs)
{
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

// The processor time of all threads: on a shared machine the wall clock
// also counts the time other processes held the cores.
double ProcessorMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Timing {
    double best = 0, median = 0, processor = 0;  // processor: median, all threads
    CleanupResult result;
};

// Bleeding as the clean-up does it, on the given number of threads (the
// clean-up takes as many as there are cores).
CleanupResult BleedOnThreads(TPNGObject& image, uint8_t threshold, int32_t threads)
{
    const TChunkIHDR& header = image.HeaderChunk();
    HiddenBleed bleed(header.AlphaPlane, header.Width, header.Height, threshold, threads);
    const CleanupResult result = ApplyCleanup(image, threshold, {});
    bleed.Fill({image.ImageRow(0), image.ExtraRow(0), -std::ptrdiff_t{header.RowStride},
                header.ColorType == 6 ? 3 : 1},
               -1, threads);
    return result;
}

Timing Time(const TPNGObject& source, uint8_t threshold, const CleanupOptions& options,
            int32_t threads, int repeats)
{
    TPNGObject image;
    std::vector<double> runs, processor;
    Timing timing;
    for (int i = 0; i < repeats; ++i) {
        image.CopyFrom(&source);
        const double startProcessor = ProcessorMs();
        const auto start = Clock::now();
        timing.result = threads > 0 ? BleedOnThreads(image, threshold, threads)
                                    : ApplyCleanup(image, threshold, options);
        runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        processor.push_back(ProcessorMs() - startProcessor);
    }
    std::sort(runs.begin(), runs.end());
    timing.best = runs.front();
    timing.median = runs[runs.size() / 2];
    timing.processor = Median(processor);
    return timing;
}

struct Case {
    const char* name;
    uint8_t threshold;
    CleanupOptions options;
    const char* target;
    int32_t threads = 0;  // bleeding only; 0: as the clean-up runs
};

// The baseline and the row pass's blackening in turns, so that the load of a
// shared machine falls on both alike.
void CompareBlacken(const TPNGObject& source, int repeats)
{
    TPNGObject image;
    std::vector<double> baseline, blacken;
    for (int i = 0; i < 2 * repeats; ++i) {
        image.CopyFrom(&source);
        const auto start = Clock::now();
        if (i % 2 == 0)
            BaselineBlacken(image, 128);
        else
            ApplyCleanup(image, 128, {});
        (i % 2 == 0 ? baseline : blacken)
            .push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::printf(
        "  blacken at 128: median %.2f ms, before the clean-ups %.2f ms: %.2f x  target "
        "<= 1.10 x\n",
        Median(blacken), Median(baseline), Median(blacken) / Median(baseline));
}

bool Chosen(const Case& c, const std::vector<std::string>& only)
{
    const std::string key = std::string(c.name) + "@" + std::to_string(c.threshold);
    return only.empty() || std::find(only.begin(), only.end(), key) != only.end();
}

void Report(const std::string& file, int repeats, const std::vector<std::string>& only)
{
    TPNGObject source;
    OpenSourceImage(source, file);
    std::printf("%s: %d x %d, colour type %d, bit depth %d\n", file.c_str(), source.Width(),
                source.Height(), source.HeaderChunk().ColorType, source.HeaderChunk().BitDepth);
    const Case cases[] = {
        {"blacken", 128, {}, "the reference"},
        {"fill", 128, {HiddenFill::Colour, 0x3366CC}, "<= 1.10 x blacken"},
        {"clear", 128, {HiddenFill::Clear}, "<= 1.10 x blacken"},
        {"binary alpha", 128, {HiddenFill::Blacken, 0, -1, true}, "<= 1.10 x blacken"},
        {"clear + binary", 128, {HiddenFill::Clear, 0, -1, true}, "<= 1.10 x blacken"},
        {"bleed", 1, {HiddenFill::Bleed}, "<= 250 ms"},
        {"bleed", 128, {HiddenFill::Bleed}, "<= 250 ms"},
        {"bleed", 255, {HiddenFill::Bleed}, "<= 250 ms"},
        {"bleed 16 px", 128, {HiddenFill::Bleed, 0, 16}, "<= 250 ms"},
        {"bleed 1 thread", 255, {HiddenFill::Bleed}, "<= 250 ms on one core", 1},
    };
    if (only.empty()) CompareBlacken(source, repeats);
    double blacken = 0;
    for (const Case& c : cases) {
        if (blacken != 0 && !Chosen(c, only)) continue;
        const Timing timing = Time(source, c.threshold, c.options, c.threads, repeats);
        if (blacken == 0) blacken = timing.best;
        std::printf(
            "  %-15s at %3d: best %7.2f ms, median %7.2f ms (processor %7.2f ms), %.2f x "
            "blacken, %llu of %llu hidden  target %s\n",
            c.name, c.threshold, timing.best, timing.median, timing.processor,
            timing.best / blacken, static_cast<unsigned long long>(timing.result.hiddenPixels),
            static_cast<unsigned long long>(timing.result.pixels), c.target);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int repeats = 7;
    std::vector<std::string> files, only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-r") == 0 && i + 1 < argc)
            repeats = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc)
            only.push_back(argv[++i]);
        else
            files.push_back(argv[i]);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s [-r repeats] [-o NAME@THRESHOLD]... FILE.png...\n",
                     argv[0]);
        return 2;
    }
    for (const std::string& file : files) {
        try {
            Report(file, repeats, only);
        } catch (const Exception& error) {
            std::fprintf(stderr, "%s: %s\n", file.c_str(), error.what());
            return 1;
        }
    }
    return 0;
}
