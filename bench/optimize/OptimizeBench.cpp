// The optimised save against plain Save and the image tools people use, on
// the same pixels: DRAXL opens each file, applies the threshold and saves it
// plainly and optimised; ImageMagick (convert) and libvips (vips) re-encode
// the plainly saved file at their strongest settings, zopflipng too when
// asked. Every output must decode to the same pixels (checked with libpng);
// prints times, sizes and the ratios the targets are set in.
//
// Usage: optimize_bench [-t threshold] [-r runs] [--zopfli] [-k] DIR|FILE.png...
//   -r runs each program this many times and reports the median times;
//   -k keeps the outputs in the temporary folder it prints.
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "app/tool/ImageFiles.h"
#include "app/tool/OptimizedSave.h"
#include "app/tool/ThresholdTool.h"
#include "png/png.h"

using namespace draxl;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Processor time used so far by this process (who = RUSAGE_SELF) or by its
// waited-for children, in ms: on a busy machine steadier than wall time.
double CpuMs(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Wall and processor time of one run.
struct Times {
    double wall = -1;
    double cpu = -1;
};

// Runs of every program for each file; the medians are reported, which a
// busy machine disturbs less than a single run.
int repeats = 1;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <class Run>
Times Measure(int who, Run run)
{
    std::vector<double> walls, cpus;
    for (int i = 0; i < repeats; ++i) {
        const double cpu = CpuMs(who);
        const auto start = Clock::now();
        if (!run()) return {};
        walls.push_back(MsSince(start));
        cpus.push_back(CpuMs(who) - cpu);
    }
    return {Median(walls), Median(cpus)};
}

// Samples as 16-bit RGBA, whatever colour type and depth the file has.
std::optional<std::vector<uint16_t>> DecodeRgba16(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<uint16_t> samples;
    std::vector<png_bytep> rows;
    std::vector<uint8_t> bytes;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return std::nullopt;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_expand_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    bytes.resize(size_t(width) * height * 8);
    for (png_uint_32 y = 0; y < height; ++y) rows.push_back(bytes.data() + size_t(y) * width * 8);
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    samples.resize(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    samples.push_back(uint16_t(width));
    samples.push_back(uint16_t(height));
    return samples;
}

bool Installed(const char* program)
{
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Times of a shell command; negative when it failed.
Times TimeCommand(const std::string& command)
{
    return Measure(RUSAGE_CHILDREN, [&] {
        const int status = std::system((command + " >/dev/null 2>&1").c_str());
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    });
}

struct Output {
    std::string name;
    std::string path;
    Times times;
    uintmax_t size = 0;
    bool samePixels = false;
};

struct Settings {
    int threshold = 128;
    bool zopfli = false;
    bool keep = false;
};

Times DraxlSave(const std::string& in, const std::string& out, int threshold,
                const std::optional<OptimizeOptions>& optimize)
{
    return Measure(RUSAGE_SELF, [&] {
        TPNGObject image;
        OpenSourceImage(image, in);
        BlackenBelow(image, threshold);
        if (optimize)
            SaveOptimized(image, out, *optimize);
        else
            SaveWorkingImage(image, out);
        return true;
    });
}

void Run(const std::string& in, const fs::path& folder, const Settings& settings)
{
    const std::string stem = fs::path(in).stem().string();
    auto at = [&](const std::string& name) {
        return (folder / (stem + "-" + name + ".png")).string();
    };
    std::vector<Output> outputs;
    const std::string saved = at("save");
    outputs.push_back({"save", saved, DraxlSave(in, saved, settings.threshold, std::nullopt)});
    outputs.push_back(
        {"optimize", at("opt"), DraxlSave(in, at("opt"), settings.threshold, OptimizeOptions{})});
    // The same without the lossless reductions of the colour format, to show
    // what they take off.
    outputs.push_back(
        {"opt-no-reduce", at("optnr"),
         DraxlSave(in, at("optnr"), settings.threshold, OptimizeOptions{.keepFormat = true})});
    TPNGObject probe;
    OpenSourceImage(probe, in);
    const bool interlaced = probe.InterlaceMode == 1;
    if (interlaced)
        outputs.push_back(
            {"opt-no-interlace", at("optni"),
             DraxlSave(in, at("optni"), settings.threshold, OptimizeOptions{.noInterlace = true})});
    const std::string convert = fs::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
    if (Installed(convert.c_str()))
        outputs.push_back(
            {"imagemagick", at("im"),
             TimeCommand(convert + " '" + saved + "' -quality 95 '" + at("im") + "'")});
    if (Installed("vips"))
        outputs.push_back(
            {"libvips", at("vips"),
             TimeCommand("vips copy '" + saved + "' '" + at("vips") + "[compression=9]'")});
    if (settings.zopfli && Installed("zopflipng"))
        outputs.push_back(
            {"zopflipng", at("zopfli"),
             TimeCommand("timeout 300 zopflipng -y '" + saved + "' '" + at("zopfli") + "'")});

    const auto reference = DecodeRgba16(saved);
    for (Output& output : outputs) {
        std::error_code error;
        output.size = fs::file_size(output.path, error);
        const auto samples = DecodeRgba16(output.path);
        output.samePixels = reference && samples && *samples == *reference;
    }
    const Output& save = outputs[0];
    const Output& optimized = outputs[interlaced ? 3 : 1];
    Times peerTime;
    uintmax_t peerSize = 0;
    std::printf("%s\n", fs::path(in).filename().c_str());
    for (const Output& output : outputs) {
        const char* pixels = output.times.wall < 0 ? "(failed)"
                             : output.samePixels   ? "same"
                                                   : "DIFFER";
        std::printf("  %-17s %8.0f ms wall %8.0f ms cpu %10ju bytes  %.3f of save  pixels %s\n",
                    output.name.c_str(), output.times.wall, output.times.cpu, output.size,
                    double(output.size) / double(save.size), pixels);
        const bool peer = output.name == "imagemagick" || output.name == "libvips";
        if (output.name == "imagemagick") peerTime = output.times;
        if (peer && output.times.wall >= 0 && (peerSize == 0 || output.size < peerSize))
            peerSize = output.size;
    }
    const auto verdict = [](double ratio, double target) {
        return ratio <= target ? "met" : "MISSED";
    };
    if (peerSize > 0) {
        const double ratio = double(optimized.size) / double(peerSize);
        std::printf("  optimised%s size / smallest peer %.3f (target <= 1.000: %s)\n",
                    interlaced ? " (no interlace)" : "", ratio, verdict(ratio, 1.0));
    }
    if (peerTime.wall > 0) {
        const double wall = optimized.times.wall / peerTime.wall;
        const double cpu = optimized.times.cpu / peerTime.cpu;
        std::printf(
            "  optimised time / ImageMagick's: wall %.2f (target <= 0.50: %s), cpu %.2f "
            "(every core's time added; ImageMagick uses one)\n",
            wall, verdict(wall, 0.5), cpu);
    }
    for (const Output& output : outputs)
        if (output.name == "zopflipng" && output.times.wall > 0) {
            const double size = double(optimized.size) / double(output.size);
            const double wall = optimized.times.wall / output.times.wall;
            std::printf(
                "  optimised size / zopflipng %.3f (moonshot <= 1.030: %s) at %.3f of its "
                "wall time (moonshot <= 0.100: %s)\n",
                size, verdict(size, 1.03), wall, verdict(wall, 0.1));
        }
    for (const Output& output : outputs)
        if (!output.samePixels)
            std::printf("  %s: pixels differ from plain Save's (target: same)\n",
                        output.name.c_str());
}

std::vector<std::string> Inputs(int argc, char** argv, int first)
{
    std::vector<std::string> files;
    for (int i = first; i < argc; ++i) {
        if (!fs::is_directory(argv[i])) {
            files.emplace_back(argv[i]);
            continue;
        }
        for (const auto& entry : fs::directory_iterator(argv[i]))
            if (entry.path().extension() == ".png") files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main(int argc, char** argv)
{
    Settings settings;
    int first = 1;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        if (std::strcmp(argv[first], "-t") == 0 && first + 1 < argc)
            settings.threshold = std::atoi(argv[++first]);
        else if (std::strcmp(argv[first], "--zopfli") == 0)
            settings.zopfli = true;
        else if (std::strcmp(argv[first], "-k") == 0)
            settings.keep = true;
        else if (std::strcmp(argv[first], "-r") == 0 && first + 1 < argc)
            repeats = std::max(std::atoi(argv[++first]), 1);
    }
    const std::vector<std::string> files = Inputs(argc, argv, first);
    if (files.empty()) {
        std::fprintf(
            stderr,
            "usage: optimize_bench [-t threshold] [-r runs] [--zopfli] [-k] DIR|FILE.png...\n");
        return 2;
    }
    char pattern[] = "/tmp/optimize-bench-XXXXXX";
    const fs::path folder = mkdtemp(pattern);
    std::printf("threshold %d, %d cores, median of %d runs, outputs in %s\n", settings.threshold,
                UsableCores(), repeats, folder.c_str());
    for (const std::string& file : files) {
        try {
            Run(file, folder, settings);
        } catch (const std::exception& error) {
            std::printf("%s: %s\n", file.c_str(), error.what());
        }
    }
    if (!settings.keep) fs::remove_all(folder);
    return 0;
}
