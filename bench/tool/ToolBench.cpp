// The window's work on a large RGBA image, timed the way the window does it:
// one slider step (the opaque threshold, the view's copy, the paint of the
// visible area into a 32-bit section), the resident memory over many steps,
// and opening the image next to the library's own decode of it.
//
// Usage: tool_bench [-r repeats] [-s steps] [-u releases] FILE.png
// (the corpus's photo-glow-4096x4096.png is the image the targets are set for)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "app/tool/ThresholdTool.h"
#include "app/ui/ViewSurface.h"
#include "png/png.h"

using namespace draxl;

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long ResidentMiB()
{
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE) / (1024 * 1024);
}

// The window's state: the two images, the view's picture and its surface.
struct Window {
    TPNGObject source;
    TPNGObject working;
    TPicture picture;
    ViewSurface surface;
};

struct StepTimes {
    double threshold = 0, copy = 0, paint = 0;
    double Total() const { return threshold + copy + paint; }
};

// A visible area of 1280 x 800 scrolled into the middle of the image.
TRect VisibleArea(const TPNGObject& image)
{
    const int32_t left = std::max(0, image.Width() / 2 - 640);
    const int32_t top = std::max(0, image.Height() / 2 - 400);
    return {left, top, left + 1280, top + 800};
}

// One change of the slider while it is dragged, or (release) the mouse-up
// that ends the drag and keeps the alpha channel.
StepTimes Step(Window& window, int32_t threshold, bool release)
{
    StepTimes times;
    auto start = Clock::now();
    if (release)
        ApplyThreshold(window.source, window.working, threshold);
    else
        ApplyThresholdOpaque(window.source, window.working, threshold);
    times.threshold = MsSince(start);
    start = Clock::now();
    window.picture.SetGraphic(&window.working);
    times.copy = MsSince(start);
    start = Clock::now();
    const TRect image{0, 0, window.working.Width(), window.working.Height()};
    window.surface.Render(window.picture.Graphic(), image, VisibleArea(window.working), 0xF0F0F0);
    times.paint = MsSince(start);
    return times;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void ReportSteps(Window& window, int steps)
{
    std::vector<StepTimes> drag;
    std::string resident = "resident MiB before the first step " + std::to_string(ResidentMiB());
    for (int i = 1; i <= steps; ++i) {
        drag.push_back(Step(window, (i * 37) % 256, false));
        if (i == 1 || i == 2 || i % 25 == 0)
            resident += ", after " + std::to_string(i) + " " + std::to_string(ResidentMiB());
    }
    // The first step allocates what the others reuse.
    drag.erase(drag.begin());
    auto median = [&](double StepTimes::*part) {
        std::vector<double> values;
        for (const StepTimes& times : drag) values.push_back(times.*part);
        return Median(values);
    };
    std::vector<double> totals;
    for (const StepTimes& times : drag) totals.push_back(times.Total());
    std::printf(
        "slider step (median of %zu): %.1f ms (best %.1f; threshold + drop alpha %.1f, "
        "view copy %.1f, paint 1280x800 %.1f)  target <= 50 ms\n",
        drag.size(), Median(totals), *std::min_element(totals.begin(), totals.end()),
        median(&StepTimes::threshold), median(&StepTimes::copy), median(&StepTimes::paint));
    std::printf("%s\n", resident.c_str());
    const StepTimes release = Step(window, 128, true);
    std::printf(
        "mouse-up step (alpha kept, blended paint): %.1f ms (threshold %.1f, view copy "
        "%.1f, paint %.1f)\n",
        release.Total(), release.threshold, release.copy, release.paint);
}

// --- alternating drags and releases ------------------------------------------

// The view fitted into a 1280 x 800 area: scaled down, keeping its aspect,
// and centred, as the window shows an image larger than its view.
TRect FitRect(const TPNGObject& image)
{
    const double scale = std::min({1.0, 1280.0 / image.Width(), 800.0 / image.Height()});
    const auto width = static_cast<int32_t>(image.Width() * scale);
    const auto height = static_cast<int32_t>(image.Height() * scale);
    const int32_t left = (1280 - width) / 2;
    const int32_t top = (800 - height) / 2;
    return {left, top, left + width, top + height};
}

double PaintFitMs(Window& window)
{
    const auto start = Clock::now();
    window.surface.Render(window.picture.Graphic(), FitRect(window.working), {0, 0, 1280, 800},
                          0xF0F0F0);
    return MsSince(start);
}

struct AlternatingTimes {
    std::vector<double> total, threshold, copy, paint, fit;

    void Add(const StepTimes& step, double fitMs)
    {
        total.push_back(step.Total());
        threshold.push_back(step.threshold);
        copy.push_back(step.copy);
        paint.push_back(step.paint);
        fit.push_back(fitMs);
    }
    void Print(const char* name, const char* target) const
    {
        std::printf(
            "%s (median of %zu): %.1f ms  target %s  (threshold %.1f, view copy %.1f, "
            "paint 1280x800 %.1f; paint at Fit %.1f)\n",
            name, total.size(), Median(total), target, Median(threshold), Median(copy),
            Median(paint), Median(fit));
    }
};

// Open hands the view the working image with its alpha channel, so the view
// holds an alpha plane from the start, as in the window.
void ShowOpenedImage(Window& window)
{
    ApplyThreshold(window.source, window.working, 0);
    window.picture.SetGraphic(&window.working);
}

// A user drags, releases and looks, again and again: each round is a few
// drag steps and one mouse-up, and every figure is a median over the rounds.
void ReportAlternatingSteps(Window& window, int rounds)
{
    constexpr int kDragsPerRelease = 3;
    AlternatingTimes drag;
    AlternatingTimes release;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < kDragsPerRelease; ++i) {
            const StepTimes step = Step(window, (round * 53 + i * 29) % 256, false);
            drag.Add(step, PaintFitMs(window));
        }
        const StepTimes step = Step(window, (round * 53 + 17) % 256, true);
        release.Add(step, PaintFitMs(window));
    }
    drag.Print("drag step, opaque", "<= 17 ms");
    release.Print("mouse-up step, blended", "<= 40 ms");
    std::printf(
        "blended paint 1280x800: %.1f ms  target <= 8 ms; at Fit: %.1f ms  target <= 16 ms\n",
        Median(release.paint), Median(release.fit));
}

// Resident memory must stay flat whatever the order of steps.
void ReportAlternatingResident(Window& window, int steps)
{
    std::string resident = "resident MiB over " + std::to_string(steps) +
                           " alternating drag and release steps: before " +
                           std::to_string(ResidentMiB());
    for (int i = 1; i <= steps; ++i) {
        Step(window, (i * 41) % 256, i % 2 == 0);
        if (i == 1 || i == 2 || i % 25 == 0)
            resident += ", after " + std::to_string(i) + " " + std::to_string(ResidentMiB());
    }
    std::printf("%s\n", resident.c_str());
}

void ReportOpen(Window& window, const std::string& file, int repeats)
{
    TPNGObject decoded;
    const double decodeMs = bench::BestMs(repeats, [&] { decoded.ReadFromFile(file); });
    const double openMs = bench::BestMs(repeats, [&] {
        OpenSourceImage(window.source, file);
        ApplyThreshold(window.source, window.working, 128);
        window.picture.SetGraphic(&window.working);
    });
    std::printf(
        "open (best of %d): library decode %.1f ms, window open %.1f ms = %.2f x  "
        "target <= 1.10 x\n",
        repeats, decodeMs, openMs, openMs / decodeMs);
}

}  // namespace

int main(int argc, char** argv)
{
    int repeats = 5, steps = 100, releases = 12;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-r") == 0 && i + 1 < argc)
            repeats = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "-s") == 0 && i + 1 < argc)
            steps = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "-u") == 0 && i + 1 < argc)
            releases = std::atoi(argv[++i]);
        else
            file = argv[i];
    }
    if (file.empty()) {
        std::fprintf(stderr, "usage: %s [-r repeats] [-s steps] [-u releases] FILE.png\n", argv[0]);
        return 2;
    }
    try {
        Window window;
        OpenSourceImage(window.source, file);
        const TChunkIHDR& header = window.source.HeaderChunk();
        std::printf("%s: %d x %d, colour type %d, bit depth %d\n", file.c_str(), header.Width,
                    header.Height, header.ColorType, header.BitDepth);
        ShowOpenedImage(window);
        ReportSteps(window, steps);
        ReportAlternatingSteps(window, std::max(10, releases));
        ReportAlternatingResident(window, 100);
        ReportOpen(window, file, repeats);
    } catch (const Exception& error) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), error.what());
        return 1;
    }
    return 0;
}
