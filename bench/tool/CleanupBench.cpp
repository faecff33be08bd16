// The clean-ups under the threshold on a large image, each timed on a fresh
// copy (the copy not counted) and set against blackening, the default.
//
// Usage: cleanup_bench [-r repeats] FILE.png...
// (the corpus's photo-glow-4096x4096.png and photo-cutout-2560x1600.png are
// the images the targets are set for)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/tool/AlphaCleanup.h"
#include "app/tool/ThresholdTool.h"
#include "png/png.h"

using namespace draxl;

namespace {

using Clock = std::chrono::steady_clock;

struct Timing {
    double best = 0, median = 0;
    CleanupResult result;
};

Timing Time(const TPNGObject& source, uint8_t threshold, const CleanupOptions& options, int repeats)
{
    TPNGObject image;
    std::vector<double> runs;
    Timing timing;
    for (int i = 0; i < repeats; ++i) {
        image.CopyFrom(&source);
        const auto start = Clock::now();
        timing.result = ApplyCleanup(image, threshold, options);
        runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(runs.begin(), runs.end());
    timing.best = runs.front();
    timing.median = runs[runs.size() / 2];
    return timing;
}

struct Case {
    const char* name;
    uint8_t threshold;
    CleanupOptions options;
    const char* target;
};

void Report(const std::string& file, int repeats)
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
    };
    double blacken = 0;
    for (const Case& c : cases) {
        const Timing timing = Time(source, c.threshold, c.options, repeats);
        if (blacken == 0) blacken = timing.best;
        std::printf(
            "  %-15s at %3d: best %7.2f ms, median %7.2f ms, %.2f x blacken, %llu of %llu "
            "hidden  target %s\n",
            c.name, c.threshold, timing.best, timing.median, timing.best / blacken,
            static_cast<unsigned long long>(timing.result.hiddenPixels),
            static_cast<unsigned long long>(timing.result.pixels), c.target);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int repeats = 7;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-r") == 0 && i + 1 < argc)
            repeats = std::max(1, std::atoi(argv[++i]));
        else
            files.push_back(argv[i]);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s [-r repeats] FILE.png...\n", argv[0]);
        return 2;
    }
    for (const std::string& file : files) {
        try {
            Report(file, repeats);
        } catch (const Exception& error) {
            std::fprintf(stderr, "%s: %s\n", file.c_str(), error.what());
            return 1;
        }
    }
    return 0;
}
