// The window's work on a large RGBA image, timed the way the window does it:
// first the slider step as the window takes it (the session makes the view's
// part, the view paints it), drag and mouse-up at 1:1 and at Fit, and Save
// right after a step; then the whole-image step it replaced (the threshold
// over every pixel, the view's copy, the paint) at 1:1 and at Fit, the
// resident memory over many steps, painting at Fit and at each zoom step,
// what the pixel count and the alpha histogram cost, and opening the image
// next to the library's own decode of it.
//
// Usage: tool_bench [-r repeats] [-s steps] [-u releases] [-c] [-g SIDE] FILE.png
// (-c also times the PNG file Copy puts on the clipboard)
// (-g measures a SIDE x SIDE RGBA image it makes, in the place of FILE's)
// (the corpus's photo-glow-4096x4096.png is the image the targets are set for)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "app/session/ImageSession.h"
#include "app/tool/AlphaHistogram.h"
#include "app/tool/ImageFiles.h"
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

// What the view shows: the image scaled into image, of which area (the
// viewport's part of it) is painted; both in view coordinates.
struct ViewPlace {
    TRect image;
    TRect area;
};

constexpr int32_t kViewportWidth = 1280;
constexpr int32_t kViewportHeight = 800;

// The image scaled by zoom as the view sizes it, scrolled to its top left.
ViewPlace ZoomedView(const TPNGObject& image, double zoom)
{
    const auto width = std::max<int32_t>(1, int32_t(std::lround(image.Width() * zoom)));
    const auto height = std::max<int32_t>(1, int32_t(std::lround(image.Height() * zoom)));
    return {{0, 0, width, height},
            {0, 0, std::min(width, kViewportWidth), std::min(height, kViewportHeight)}};
}

// Fit: the whole image in the viewport, never enlarged.
double FitZoom(const TPNGObject& image)
{
    return std::min(
        {1.0, double(kViewportWidth) / image.Width(), double(kViewportHeight) / image.Height()});
}

// 1:1, the viewport scrolled into the middle of the image.
ViewPlace ActualSizeView(const TPNGObject& image)
{
    const int32_t left = std::max(0, image.Width() / 2 - kViewportWidth / 2);
    const int32_t top = std::max(0, image.Height() / 2 - kViewportHeight / 2);
    return {{0, 0, image.Width(), image.Height()},
            {left, top, left + kViewportWidth, top + kViewportHeight}};
}

// The view paints over the window's colour, as it does by default.
void PaintView(Window& window, const ViewPlace& view)
{
    constexpr COLORREF kWindowColour = 0xF0F0F0;
    window.surface.Render(window.picture.Graphic(), view.image, view.area, kWindowColour,
                          kWindowColour, kWindowColour);
}

// The view's own copy: copied into the graphic it holds, whose planes are
// reused, with the file's gamma, as the window's view takes a new image.
void CopyToView(Window& window)
{
    window.picture.SetGraphic(&window.working);
    ApplyViewGamma(window.picture.Graphic());
}

struct StepTimes {
    double threshold = 0, copy = 0, paint = 0;
    double Total() const { return threshold + copy + paint; }
};

// One change of the slider while it is dragged, or (release) the mouse-up
// that ends the drag and keeps the alpha channel; the view at 1:1 unless
// given.
StepTimes Step(Window& window, int32_t threshold, bool release, const ViewPlace* view = nullptr)
{
    StepTimes times;
    auto start = Clock::now();
    if (release)
        ApplyThreshold(window.source, window.working, threshold);
    else
        ApplyThresholdOpaque(window.source, window.working, threshold);
    times.threshold = MsSince(start);
    start = Clock::now();
    CopyToView(window);
    times.copy = MsSince(start);
    start = Clock::now();
    PaintView(window, view != nullptr ? *view : ActualSizeView(window.working));
    times.paint = MsSince(start);
    return times;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Slider steps while dragging with the view at 1:1 or at Fit.
void ReportSteps(Window& window, int steps, const char* name, const ViewPlace& view)
{
    std::vector<StepTimes> drag;
    std::string resident = "resident MiB before the first step " + std::to_string(ResidentMiB());
    for (int i = 1; i <= steps; ++i) {
        drag.push_back(Step(window, (i * 37) % 256, false, &view));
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
        "slider step at %s (median of %zu): %.1f ms  target <= 25 ms  (best %.1f; threshold + "
        "count + drop alpha %.1f, view copy %.1f, paint %dx%d %.1f)\n",
        name, drag.size(), Median(totals), *std::min_element(totals.begin(), totals.end()),
        median(&StepTimes::threshold), median(&StepTimes::copy), view.area.Right - view.area.Left,
        view.area.Bottom - view.area.Top, median(&StepTimes::paint));
    std::printf("  %s  target: flat\n", resident.c_str());
}

void ReportRelease(Window& window)
{
    const StepTimes release = Step(window, 128, true);
    std::printf(
        "mouse-up step (alpha kept, blended paint): %.1f ms (threshold %.1f, view copy "
        "%.1f, paint %.1f)\n",
        release.Total(), release.threshold, release.copy, release.paint);
}

// --- the step through the session ----------------------------------------------

// The place of the view in the window: the viewport in the middle of the
// image at 1:1, the whole image at Fit.
draxl::ViewPlace SessionPlace(const TPNGObject& image, bool fit)
{
    if (!fit) {
        const ViewPlace place = ActualSizeView(image);
        return {place.image, place.area};
    }
    const ViewPlace place = ZoomedView(image, FitZoom(image));
    return {place.image, place.image};
}

struct SessionView {
    TImageSession session;
    ViewSurface surface;
};

void OpenInSession(TImageSession& session, const std::string& file)
{
    TImageSession::Job job = session.BeginOpen(file);
    job.run();
    session.EndJob(true);
}

void PaintPart(SessionView& view, const draxl::ViewPlace& place)
{
    constexpr COLORREF kWindowColour = 0xF0F0F0;
    const ViewPart part = view.session.Part(place, false);
    view.surface.Render(part.graphic, place.image, part.rect, place.visible, kWindowColour,
                        kWindowColour, kWindowColour);
}

// A drag step at threshold, or the mouse-up that ends a drag at it.
double SessionStep(SessionView& view, int32_t threshold, bool release,
                   const draxl::ViewPlace& place)
{
    const auto start = Clock::now();
    if (release)
        view.session.ReleaseThreshold();
    else
        view.session.ChangeThreshold(threshold);
    view.session.RunPendingStep();
    PaintPart(view, place);
    return MsSince(start);
}

void ReportSessionSteps(SessionView& view, int steps, bool fit)
{
    const draxl::ViewPlace place = SessionPlace(view.session.Source(), fit);
    std::vector<double> drag, release;
    std::string resident = "resident MiB before " + std::to_string(ResidentMiB());
    for (int i = 0; i <= steps; ++i) {
        const int32_t threshold = (i * 37) % 256;
        const double dragMs = SessionStep(view, threshold, false, place);
        const double releaseMs = i % 4 == 3 ? SessionStep(view, threshold, true, place) : -1;
        if (i == 0) continue;  // the first makes the reduced copy and the parts' planes
        drag.push_back(dragMs);
        if (releaseMs >= 0) release.push_back(releaseMs);
        if (i == 1 || i % 25 == 0)
            resident += ", after " + std::to_string(i) + " " + std::to_string(ResidentMiB());
    }
    std::printf(
        "session step at %s, view %dx%d (median of %zu): drag %.2f ms  target <= 5 ms, "
        "mouse-up %.2f ms  target <= 8 ms\n  %s\n",
        fit ? "Fit" : "1:1", place.visible.Right - place.visible.Left,
        place.visible.Bottom - place.visible.Top, drag.size(), Median(drag), Median(release),
        resident.c_str());
}

double SaveMs(TImageSession& session, const std::string& file)
{
    const auto start = Clock::now();
    session.BeginSave(file).run();
    session.EndJob(true);
    return MsSince(start);
}

// Save right after a step finishes the working image first; a save of an
// image already up to date is what Save cost before.
void ReportSaveAfterStep(SessionView& view, int repeats)
{
    const std::string file = "/tmp/draxl-tool-bench-save.png";
    std::vector<double> afterStep, upToDate;
    for (int i = 0; i < repeats; ++i) {
        view.session.ChangeThreshold(100 + i);
        view.session.RunPendingStep();
        afterStep.push_back(SaveMs(view.session, file));
        upToDate.push_back(SaveMs(view.session, file));
    }
    std::remove(file.c_str());
    std::printf(
        "Save right after a step (median of %d): %.0f ms; of an image up to date (Save before): "
        "%.0f ms = %.2f x\n",
        repeats, Median(afterStep), Median(upToDate), Median(afterStep) / Median(upToDate));
}

void ReportSession(const std::string& file, int steps, int repeats)
{
    SessionView view;
    OpenInSession(view.session, file);
    std::printf("resident MiB after the open (the image and its working copy): %ld\n",
                ResidentMiB());
    ReportSessionSteps(view, steps, false);
    ReportSessionSteps(view, steps, true);
    ReportSaveAfterStep(view, repeats);
}

// An RGBA image of side x side pixels, colour and alpha varying smoothly as
// in a photo cut-out, written fast to a file of its own.
std::string MakeLargeImage(const std::string& model, int32_t side)
{
    const std::string file = "/tmp/draxl-tool-bench-" + std::to_string(side) + ".png";
    if (std::ifstream(file).good()) return file;
    TPNGObject image;
    OpenSourceImage(image, model);
    if (image.HeaderChunk().ColorType != 6 || image.HeaderChunk().BitDepth != 8)
        throw Exception("-g needs an 8-bit RGBA FILE to take the format from");
    image.ChangeSize(side, side);
    const double centre = side / 2.0;
    for (int32_t y = 0; y < side; ++y) {
        uint8_t* colour = image.ImageRow(y);
        uint8_t* alpha = image.AlphaRow(y);
        for (int32_t x = 0; x < side; ++x) {
            const double distance = std::hypot(x - centre, y - centre) / centre;
            colour[3 * x] = uint8_t(x * 255 / side);
            colour[3 * x + 1] = uint8_t(y * 255 / side);
            colour[3 * x + 2] = uint8_t((x + y) % 256);
            alpha[x] = uint8_t(std::clamp(255.0 * (1.2 - distance), 0.0, 255.0));
        }
    }
    TFileStream stream(file, TFileStream::Mode::Create);
    WriteQuickImage(image, stream);
    return file;
}

// --- alternating drags and releases ------------------------------------------

double PaintFitMs(Window& window)
{
    const auto start = Clock::now();
    PaintView(window, ZoomedView(window.working, FitZoom(window.working)));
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
    CopyToView(window);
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

// --- painting at Fit and at the zoom steps -------------------------------------

double MedianPaintMs(Window& window, const ViewPlace& view, int repeats)
{
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        const auto start = Clock::now();
        PaintView(window, view);
        times.push_back(MsSince(start));
    }
    return Median(times);
}

// The view copy is made; a zoom step only repaints the viewport at the next
// factor. The window's factors from the first above Fit up to 2:1, for the
// view as a drag leaves it (opaque) and as a release leaves it (blended).
void ReportZoomSteps(Window& window, int repeats, const char* state)
{
    constexpr double kZoomSteps[] = {1.0 / 8, 1.0 / 6, 1.0 / 4, 1.0 / 3, 1.0 / 2,
                                     2.0 / 3, 1.0,     1.5,     2.0};
    std::string steps;
    double worst = 0;
    for (double zoom : kZoomSteps) {
        if (zoom <= FitZoom(window.working) * 1.001) continue;
        const double ms = MedianPaintMs(window, ZoomedView(window.working, zoom), repeats);
        worst = std::max(worst, ms);
        char figure[48];
        std::snprintf(figure, sizeof figure, "%s%.0f%% %.1f", steps.empty() ? "" : ", ", zoom * 100,
                      ms);
        steps += figure;
    }
    std::printf(
        "zoom step, %s, repaint at the next factor (median of %d): worst %.1f ms  "
        "target <= 30 ms  (%s)\n",
        state, repeats, worst, steps.c_str());
}

void ReportPaints(Window& window, int repeats)
{
    const ViewPlace fit = ZoomedView(window.working, FitZoom(window.working));
    for (bool release : {false, true}) {
        const char* state = release ? "blended" : "opaque";
        Step(window, 128, release, &fit);
        std::printf(
            "one paint of the whole view at Fit, %s (median of %d): %.1f ms  "
            "target <= 16 ms\n",
            state, repeats, MedianPaintMs(window, fit, repeats));
        ReportZoomSteps(window, repeats, state);
    }
}

// --- what the counts cost ---------------------------------------------------------

// The threshold counts the pixels it hides inside its one row pass, and has
// no form without the count; a pass of its own over the alpha plane shows
// what counting can cost at most.
uint64_t CountBelow(const TPNGObject& image, uint8_t threshold)
{
    uint64_t count = 0;
    const int32_t width = image.Width();
    for (int32_t y = 0; y < image.Height(); ++y) {
        const uint8_t* alpha = image.AlphaRow(y);
        uint32_t row = 0;  // a narrow sum the compiler can vectorise
        for (int32_t x = 0; x < width; ++x) row += alpha[x] < threshold;
        count += row;
    }
    return count;
}

void ReportCounts(Window& window, int repeats)
{
    std::vector<double> steps;
    for (int i = 0; i < 3 * repeats; ++i) {
        const ViewPlace fit = ZoomedView(window.working, FitZoom(window.working));
        steps.push_back(Step(window, (i * 37) % 256, false, &fit).Total());
    }
    const double stepMs = Median(steps);
    volatile uint64_t sink = 0;
    const double countMs =
        bench::BestMs(repeats, [&] { sink = sink + CountBelow(window.source, 128); });
    std::printf(
        "pixel count: counted in the step's row pass; a pass of its own takes %.1f ms = %.1f %% "
        "of a step at Fit (%.1f ms), the most counting can add  target <= 10 %%\n",
        countMs, 100 * countMs / stepMs, stepMs);
}

void ReportOpen(Window& window, const std::string& file, int repeats)
{
    TPNGObject decoded;
    const double decodeMs = bench::BestMs(repeats, [&] { decoded.ReadFromFile(file); });
    std::optional<AlphaCounts> counts;
    const double openMs = bench::BestMs(repeats, [&] {
        OpenSourceImage(window.source, file);
        ApplyThreshold(window.source, window.working, 128);
        counts = AlphaHistogram(window.source);
        CopyToView(window);
    });
    const double histogramMs =
        bench::BestMs(repeats, [&] { counts = AlphaHistogram(window.source); });
    std::printf(
        "open (best of %d): library decode %.1f ms, window open %.1f ms = %.2f x  "
        "target <= 1.10 x\n",
        repeats, decodeMs, openMs, openMs / decodeMs);
    std::printf("alpha histogram (best of %d): %.1f ms = %.1f %% of the open  target <= 10 %%\n",
                repeats, histogramMs, 100 * histogramMs / openMs);
}

// Copy writes the working image with its alpha as a PNG file in memory, on
// the window's thread.
void ReportClipboardPng(Window& window)
{
    ApplyThreshold(window.source, window.working, 128);
    TMemoryStream stream;
    const auto start = Clock::now();
    WriteQuickImage(window.working, stream);
    std::printf("Copy's image/png (written at the fastest level): %.0f ms, %.1f MiB\n",
                MsSince(start), double(stream.Size()) / (1024 * 1024));
}

}  // namespace

int main(int argc, char** argv)
{
    int repeats = 5, steps = 100, releases = 12;
    bool clipboard = false;
    int32_t side = 0;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-r") == 0 && i + 1 < argc)
            repeats = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "-s") == 0 && i + 1 < argc)
            steps = std::max(2, std::atoi(argv[++i]));  // the first step is not timed
        else if (std::strcmp(argv[i], "-u") == 0 && i + 1 < argc)
            releases = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "-c") == 0)
            clipboard = true;
        else if (std::strcmp(argv[i], "-g") == 0 && i + 1 < argc)
            side = std::atoi(argv[++i]);
        else
            file = argv[i];
    }
    if (file.empty()) {
        std::fprintf(stderr,
                     "usage: %s [-r repeats] [-s steps] [-u releases] [-c] [-g SIDE] FILE.png\n",
                     argv[0]);
        return 2;
    }
    try {
        if (side > 0) file = MakeLargeImage(file, side);
        ReportSession(file, steps, repeats);
        Window window;
        OpenSourceImage(window.source, file);
        const TChunkIHDR& header = window.source.HeaderChunk();
        std::printf("%s: %d x %d, colour type %d, bit depth %d\n", file.c_str(), header.Width,
                    header.Height, header.ColorType, header.BitDepth);
        ShowOpenedImage(window);
        ReportSteps(window, steps, "1:1", ActualSizeView(window.working));
        ReportSteps(window, steps, "Fit", ZoomedView(window.working, FitZoom(window.working)));
        ReportRelease(window);
        ReportPaints(window, repeats);
        ReportCounts(window, repeats);
        ReportAlternatingSteps(window, std::max(10, releases));
        ReportAlternatingResident(window, 100);
        ReportOpen(window, file, repeats);
        if (clipboard) ReportClipboardPng(window);
    } catch (const Exception& error) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), error.what());
        return 1;
    }
    return 0;
}
