// The optimised save against plain Save and the optimisers people use, on
// the same pixels: DRAXL opens each file, applies the threshold and saves it
// plainly, optimised and at the maximum effort (and, given --before, an
// older draxl program optimises it too); ImageMagick, libvips, optipng -o7,
// pngcrush -brute, advpng -z4 and zopflipng -m re-encode the input (at
// threshold 0, whose pixels are the input's) or the plainly saved file.
// Every output must decode to the same pixels (checked with libpng); prints
// times, sizes, the table of bench/NOTES.md and the ratios the targets are set in.
//
// Usage: optimize_bench [-t threshold] [-r runs] [--before DRAXL] [--no-max]
//                       [--timeout S] [-k] DIR|FILE.png...
//   -r runs each program this many times and reports the median times;
//   --timeout stops a peer after S seconds (default 900);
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

// Returns the wall time since start in milliseconds.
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
    // A timeval holds seconds and microseconds; user and system time are summed.
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Wall and processor time of one run.
struct Times {
    // -1 marks a run that failed or was not measured. Find, SizeOf and Run treat a negative wall
    // time as failure.
    double wall = -1;
    double cpu = -1;
};

// Runs of every program for each file; the medians are reported, which a
// busy machine disturbs less than a single run.
int repeats = 1;

// Sorts a copy. For an even count it picks the upper middle: for example, {4, 1, 3, 2} sorts to
// {1, 2, 3, 4} and gives 3. The vector must not be empty, which repeats of at least 1 ensures.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Calls run repeats times. Processor time is cumulative, so each run's share is the difference
// between readings taken before and after it. The first failing run returns default Times, and
// earlier runs are discarded.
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
    // libpng errors longjmp here. The structs are freed, the file is closed and nullopt is
    // returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return std::nullopt;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    // These transforms bring every image to one layout. Palettes and low depths are expanded, then
    // widened to 16 bits, grey is made RGB, and an opaque alpha of 0xFFFF is added where there is
    // none.
    png_set_expand(png);
    png_set_expand_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
    // Handles interlaced files so that png_read_image fills whole rows.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // 8 bytes per pixel: four 16-bit samples.
    bytes.resize(size_t(width) * height * 8);
    for (png_uint_32 y = 0; y < height; ++y) rows.push_back(bytes.data() + size_t(y) * width * 8);
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    samples.resize(bytes.size() / 2);
    // libpng gives 16-bit samples big-endian, high byte first.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    // Width and height are appended, so two decodes compare equal only when their dimensions, kept
    // to their low 16 bits, match too.
    samples.push_back(uint16_t(width));
    samples.push_back(uint16_t(height));
    return samples;
}

bool Installed(const char* program)
{
    // command -v exits with 0 only when the shell finds the program.
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Times of a shell command; negative when it failed.
Times TimeCommand(const std::string& command)
{
    // RUSAGE_CHILDREN counts children that have been waited for. std::system waits, so each
    // command's time is included once it returns.
    return Measure(RUSAGE_CHILDREN, [&] {
        const int status = std::system((command + " >/dev/null 2>&1").c_str());
        // Success means only a normal exit with status 0, so a timeout or a signal counts as
        // failure.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    });
}

// One encoder's result for one file: its output path, its times, the file size and whether it
// decodes to the plain save's pixels.
struct Output {
    std::string name;
    std::string path;
    Times times;
    uintmax_t size = 0;
    bool samePixels = false;
};

struct Settings {
    // These are the defaults, which the options in main change.
    int threshold = 128;
    bool max = true;
    std::string before;  // an older draxl program, or empty
    int timeout = 900;
    bool keep = false;
};

Times DraxlSave(const std::string& in, const std::string& out, int threshold,
                const std::optional<OptimizeOptions>& optimize)
{
    // Each run reopens and thresholds the file, so every repeat does the whole job and none reuses
    // an image.
    return Measure(RUSAGE_SELF, [&] {
        TPNGObject image;
        OpenSourceImage(image, in);
        BlackenBelow(image, threshold);
        if (!optimize) {
            SaveWorkingImage(image, out);
            return true;
        }
        // At threshold 0 the pixels are the input's, as the command line
        // finds them: its own image data may be kept.
        OptimizeOptions options = *optimize;
        // original must outlive SaveOptimized, because options.original points into it.
        const auto original = threshold == 0 ? ReadInputImageData(in) : std::nullopt;
        options.original = original ? &*original : nullptr;
        SaveOptimized(image, out, options);
        return true;
    });
}

// Single quotes keep the shell from splitting or expanding the path.
std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

// The peers, each as a command from IN to OUT.
struct Peer {
    const char* name;
    const char* program;
    // Builds the shell command from an input path and an output path.
    std::string (*command)(const std::string& in, const std::string& out);
};

// program is the name Installed checks and the one used in the output file name; name labels the
// row.
const Peer kPeers[] = {
    {"imagemagick", "convert",
     [](const std::string& in, const std::string& out) {
         return "convert " + Quoted(in) + " -quality 95 " + Quoted(out);
     }},
    {"libvips", "vips",
     [](const std::string& in, const std::string& out) {
         // The bracket suffix passes vips its save options on the output path.
         return "vips copy " + Quoted(in) + " '" + out + "[compression=9]'";
     }},
    {"optipng -o7", "optipng",
     [](const std::string& in, const std::string& out) {
         return "optipng -quiet -o7 -out " + Quoted(out) + " " + Quoted(in);
     }},
    {"pngcrush -brute", "pngcrush",
     [](const std::string& in, const std::string& out) {
         return "pngcrush -q -brute " + Quoted(in) + " " + Quoted(out);
     }},
    {"advpng -z4", "advpng",
     [](const std::string& in, const std::string& out) {
         // advpng recompresses a file in place, so the input is first copied to the output path.
         return "cp " + Quoted(in) + " " + Quoted(out) + " && advpng -q -z4 " + Quoted(out);
     }},
    {"zopflipng -m", "zopflipng",
     [](const std::string& in, const std::string& out) {
         return "zopflipng -m -y " + Quoted(in) + " " + Quoted(out);
     }},
};

// The size of output name, 0 when it is missing or failed.
uintmax_t SizeOf(const std::vector<Output>& outputs, const std::string& name)
{
    // Failed runs are skipped, and the first match by name is taken.
    for (const Output& output : outputs)
        if (output.name == name && output.times.wall >= 0) return output.size;
    return 0;
}

const Output* Find(const std::vector<Output>& outputs, const std::string& name)
{
    for (const Output& output : outputs)
        if (output.name == name && output.times.wall >= 0) return &output;
    return nullptr;
}

const char* Verdict(double ratio, double target)
{
    // A ratio equal to the target counts as met.
    return ratio <= target ? "met" : "MISSED";
}

// A row of the table in bench/NOTES.md, sizes in bytes and wall seconds.
void PrintTableRow(const std::string& file, uintmax_t input, const std::vector<Output>& outputs,
                   const std::string& optimized, const std::string& max)
{
    // Gives "-" for a missing or failed output, otherwise bytes and wall seconds, such as "51234
    // (2.3 s)".
    const auto cell = [&](const std::string& name) {
        const Output* output = Find(outputs, name);
        if (output == nullptr) return std::string("-");
        char text[64];
        std::snprintf(text, sizeof text, "%ju (%.1f s)", output->size, output->times.wall / 1e3);
        return std::string(text);
    };
    uintmax_t smallest = 0;
    std::string smallestName;
    // Picks the smallest successful size among the three, leaving out size 0. For example, optipng
    // 900, pngcrush failed and advpng 850 pick advpng.
    for (const char* name : {"optipng -o7", "pngcrush -brute", "advpng -z4"}) {
        const uintmax_t size = SizeOf(outputs, name);
        if (size > 0 && (smallest == 0 || size < smallest)) {
            smallest = size;
            smallestName = name;
        }
    }
    // The columns follow the header that Run prints; "before" is "-" unless --before was given.
    std::printf("| %s | %ju | %s | %s | %s | %s | %s |\n", file.c_str(), input,
                cell("before").c_str(), cell(optimized).c_str(), cell(max).c_str(),
                smallestName.empty() ? "-" : cell(smallestName).c_str(),
                cell("zopflipng -m").c_str());
}

void PrintTargets(const std::vector<Output>& outputs, uintmax_t input, bool pixelsKept,
                  const std::string& optimizedName, const std::string& maxName)
{
    const Output* optimized = Find(outputs, optimizedName);
    // Without a successful optimised output, no target can be judged.
    if (optimized == nullptr) return;
    uintmax_t peerSize = 0;
    // zopflipng is left out of the smallest-peer comparison; the maximum effort is judged against
    // it below.
    for (const char* name :
         {"imagemagick", "libvips", "optipng -o7", "pngcrush -brute", "advpng -z4"}) {
        const uintmax_t size = SizeOf(outputs, name);
        if (size > 0 && (peerSize == 0 || size < peerSize)) peerSize = size;
    }
    if (peerSize > 0) {
        const double ratio = double(optimized->size) / double(peerSize);
        std::printf("  %s size / smallest peer but zopflipng %.3f (target <= 1.000: %s)\n",
                    optimizedName.c_str(), ratio, Verdict(ratio, 1.0));
    }
    // Only at threshold 0 are the pixels the input's, so only then is the input's file size a fair
    // bar.
    if (pixelsKept)
        std::printf("  %s size / input %.3f (target <= 1.000: %s)\n", optimizedName.c_str(),
                    double(optimized->size) / double(input),
                    Verdict(double(optimized->size) / double(input), 1.0));
    if (const Output* magick = Find(outputs, "imagemagick")) {
        const double wall = optimized->times.wall / magick->times.wall;
        std::printf("  %s time / ImageMagick's: wall %.2f (target <= 0.50: %s)\n",
                    optimizedName.c_str(), wall, Verdict(wall, 0.5));
    }
    const Output* max = Find(outputs, maxName);
    const Output* zopfli = Find(outputs, "zopflipng -m");
    if (max != nullptr)
        std::printf("  %s size / %s %.3f (target <= 1.000: %s)\n", maxName.c_str(),
                    optimizedName.c_str(), double(max->size) / double(optimized->size),
                    Verdict(double(max->size) / double(optimized->size), 1.0));
    // The maximum effort is judged against zopflipng on both size and wall time.
    if (max != nullptr && zopfli != nullptr) {
        const double size = double(max->size) / double(zopfli->size);
        const double wall = max->times.wall / zopfli->times.wall;
        std::printf(
            "  %s size / zopflipng -m %.3f (target <= 1.000: %s) at %.3f of its wall "
            "time (target <= 0.200: %s)\n",
            maxName.c_str(), size, Verdict(size, 1.0), wall, Verdict(wall, 0.2));
    }
}

std::vector<Output> MakeOutputs(const std::string& in, const fs::path& folder,
                                const Settings& settings, bool interlaced)
{
    // Outputs are named stem-name.png in the temporary folder, such as photo-optimize.png.
    const std::string stem = fs::path(in).stem().string();
    auto at = [&](const std::string& name) {
        return (folder / (stem + "-" + name + ".png")).string();
    };
    std::vector<Output> outputs;
    const std::string saved = at("save");
    const int t = settings.threshold;
    // The plain save comes first. Run reads it as outputs[0], it is the pixel reference, and the
    // peers start from it unless the threshold is 0.
    outputs.push_back({"save", saved, DraxlSave(in, saved, t, std::nullopt)});
    if (!settings.before.empty())
        outputs.push_back({"before", at("before"),
                           TimeCommand(settings.before + " --threshold " + std::to_string(t) +
                                       (interlaced ? " --no-interlace" : "") + " --optimize " +
                                       Quoted(in) + " " + Quoted(at("before")))});
    // Adds one timed optimised save with the given options.
    const auto draxl = [&](const std::string& name, OptimizeOptions options) {
        outputs.push_back({name, at(name), DraxlSave(in, at(name), t, options)});
    };
    draxl("optimize", {});
    // Without the lossless reductions of the colour format, to show what they take off.
    draxl("opt-no-reduce", {.keepFormat = true});
    // For an interlaced input a non-interlaced optimised save is added, and Run judges the targets
    // on it.
    if (interlaced) draxl("opt-no-interlace", {.noInterlace = true});
    if (settings.max)
        draxl(interlaced ? "max-no-interlace" : "max",
              {.noInterlace = interlaced, .effort = OptimizeEffort::Max});
    // At threshold 0 the peers start from the input, as optimisers are compared.
    const std::string source = t == 0 ? in : saved;
    for (const Peer& peer : kPeers) {
        if (!Installed(peer.program)) continue;
        const std::string out = at(std::string(peer.program));
        // The command runs under timeout inside sh -c, so a peer that exceeds settings.timeout
        // seconds ends with a failure status.
        outputs.push_back({peer.name, out,
                           TimeCommand("timeout " + std::to_string(settings.timeout) + " sh -c \"" +
                                       peer.command(source, out) + "\"")});
    }
    // Every output, the plain save included, is compared with the plain save's decode. An output
    // that fails to decode, or a reference that fails, leaves samePixels false.
    const auto reference = DecodeRgba16(saved);
    for (Output& output : outputs) {
        std::error_code error;
        // With the error_code form, a missing file does not throw.
        output.size = fs::file_size(output.path, error);
        const auto samples = DecodeRgba16(output.path);
        output.samePixels = reference && samples && *samples == *reference;
    }
    return outputs;
}

void Run(const std::string& in, const fs::path& folder, const Settings& settings)
{
    TPNGObject probe;
    OpenSourceImage(probe, in);
    // A separate open only learns whether the input is interlaced, which decides the output names
    // and targets.
    const bool interlaced = probe.InterlaceMode == 1;
    const std::vector<Output> outputs = MakeOutputs(in, folder, settings, interlaced);
    const Output& save = outputs[0];
    std::error_code error;
    const uintmax_t input = fs::file_size(in, error);
    std::printf("%s (input %ju bytes)\n", fs::path(in).filename().c_str(), input);
    for (const Output& output : outputs) {
        // Failed runs print "(failed)" rather than a pixel verdict.
        const char* pixels = output.times.wall < 0 ? "(failed)"
                             : output.samePixels   ? "same"
                                                   : "DIFFER";
        std::printf("  %-17s %9.0f ms wall %9.0f ms cpu %10ju bytes  %.3f of save  pixels %s\n",
                    output.name.c_str(), output.times.wall, output.times.cpu, output.size,
                    double(output.size) / double(save.size), pixels);
    }
    const std::string optimized = interlaced ? "opt-no-interlace" : "optimize";
    const std::string max = interlaced ? "max-no-interlace" : "max";
    PrintTargets(outputs, input, settings.threshold == 0, optimized, max);
    // Outputs that failed to run are already marked as failed above, so only those that ran are
    // listed here.
    for (const Output& output : outputs)
        if (!output.samePixels && output.times.wall >= 0)
            std::printf("  %s: pixels differ from plain Save's (target: same)\n",
                        output.name.c_str());
    std::printf(
        "  table: | file | input | --optimize before | after | =max | smallest of "
        "optipng/pngcrush/advpng | zopflipng -m |\n  ");
    PrintTableRow(fs::path(in).filename().string(), input, outputs, optimized, max);
}

std::vector<std::string> Inputs(int argc, char** argv, int first)
{
    std::vector<std::string> files;
    for (int i = first; i < argc; ++i) {
        // Anything that is not a directory is taken as a file, whatever its extension. Directories
        // are scanned one level deep for .png files.
        if (!fs::is_directory(argv[i])) {
            files.emplace_back(argv[i]);
            continue;
        }
        for (const auto& entry : fs::directory_iterator(argv[i]))
            if (entry.path().extension() == ".png") files.push_back(entry.path().string());
    }
    // Sorted so that runs print in the same order each time.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main(int argc, char** argv)
{
    Settings settings;
    int first = 1;
    // Options come before the inputs, and parsing stops at the first argument not starting with
    // '-'. Unknown options, and those missing their value, are passed over.
    for (; first < argc && argv[first][0] == '-'; ++first) {
        const std::string option = argv[first];
        const bool hasValue = first + 1 < argc;
        if (option == "-t" && hasValue)
            settings.threshold = std::atoi(argv[++first]);
        else if (option == "--before" && hasValue)
            settings.before = argv[++first];
        else if (option == "--timeout" && hasValue)
            settings.timeout = std::max(std::atoi(argv[++first]), 1);
        else if (option == "--no-max")
            settings.max = false;
        else if (option == "-k")
            settings.keep = true;
        else if (option == "-r" && hasValue)
            repeats = std::max(std::atoi(argv[++first]), 1);
    }
    const std::vector<std::string> files = Inputs(argc, argv, first);
    if (files.empty()) {
        std::fprintf(stderr,
                     "usage: optimize_bench [-t threshold] [-r runs] [--before DRAXL] [--no-max] "
                     "[--timeout S] [-k] DIR|FILE.png...\n");
        return 2;
    }
    char pattern[] = "/tmp/optimize-bench-XXXXXX";
    // mkdtemp replaces the XXXXXX with a unique name and creates the folder.
    const fs::path folder = mkdtemp(pattern);
    std::printf("threshold %d, %d cores, median of %d runs, outputs in %s\n", settings.threshold,
                UsableCores(), repeats, folder.c_str());
    for (const std::string& file : files) {
        // An exception on one file is reported, and the remaining files still run.
        try {
            Run(file, folder, settings);
        } catch (const std::exception& error) {
            std::printf("%s: %s\n", file.c_str(), error.what());
        }
    }
    // Without -k, the folder and every output in it are deleted.
    if (!settings.keep) fs::remove_all(folder);
    return 0;
}
