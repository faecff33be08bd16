#include "app/cli/Arguments.h"

#include <charconv>
#include <filesystem>
#include <optional>
#include <set>

namespace draxl {

namespace {

constexpr const char* kThresholdOption = "--threshold";

int32_t ParseThreshold(const std::string& text)
{
    int32_t value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0 ||
        value > 255)
        throw EUsageError("the threshold must be a whole number from 0 to 255, not \"" + text +
                          "\"");
    return value;
}

// The arguments as they come, before the file names are paired up.
struct RawArguments {
    std::optional<std::string> threshold;
    std::optional<std::string> outputFolder;
    bool dropAlpha = false;
    std::vector<std::string> files;
};

std::string ValueOf(int argc, char** argv, int& i, const std::string& option)
{
    if (i + 1 >= argc) throw EUsageError(option + " needs a value");
    return argv[++i];
}

void SetOnce(std::optional<std::string>& slot, std::string value, const std::string& option)
{
    if (slot) throw EUsageError(option + " is given twice");
    slot = std::move(value);
}

std::vector<ImageJob> PairFiles(const RawArguments& raw)
{
    std::vector<ImageJob> jobs;
    if (!raw.outputFolder) {
        if (raw.files.size() != 2)
            throw EUsageError("expected IN.png OUT.png (or -o DIR with one or more inputs), got " +
                              std::to_string(raw.files.size()) + " file names");
        jobs.push_back({raw.files[0], raw.files[1]});
        return jobs;
    }
    if (raw.files.empty()) throw EUsageError("-o needs at least one input file");
    std::set<std::filesystem::path> outputs;
    for (const std::string& input : raw.files) {
        const auto output =
            std::filesystem::path(*raw.outputFolder) / std::filesystem::path(input).filename();
        // Two writers of one file would race and leave only one result.
        if (!outputs.insert(output.lexically_normal()).second)
            throw EUsageError("two inputs would both be written to \"" + output.string() + "\"");
        jobs.push_back({input, output.string()});
    }
    return jobs;
}

// Qt's own options, as Qt takes them from the window's command line: flags,
// options followed by their value, and those that also take it after "=".
// The X11 ones (display to visual, the grab flags) only on X11.
const std::set<std::string, std::less<>> kQtFlags = {"reverse", "widgetcount", "testability",
                                                     "nograb", "dograb"};
const std::set<std::string, std::less<>> kQtValueOptions = {
    "platform",     "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "qwindowtitle", "qwindowicon",        "session",       "style",  "stylesheet",
    "display",      "geometry",           "title",         "icon",   "name",
    "visual"};
const std::set<std::string, std::less<>> kQtAttachedValueOptions = {"style", "stylesheet",
                                                                    "qmljsdebugger"};

// An option such as "style=fusion".
bool HasAttachedQtValue(const std::string& name)
{
    const size_t equals = name.find('=');
    return equals != std::string::npos && kQtAttachedValueOptions.contains(name.substr(0, equals));
}

}  // namespace

std::optional<WindowArguments> ParseWindowArguments(int argc, char** argv)
{
    WindowArguments window;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (optionsEnded || !argument.starts_with("-")) {
            if (window.file) return std::nullopt;
            window.file = argument;
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // Qt takes its options with one dash or two.
        const std::string name = argument.substr(argument.starts_with("--") ? 2 : 1);
        if (kQtFlags.contains(name) || HasAttachedQtValue(name)) continue;
        if (!kQtValueOptions.contains(name) || i + 1 >= argc) return std::nullopt;
        const std::string value = argv[++i];
        if (name == "platform") window.platform = value;
        if (name == "display") window.namesDisplay = true;
    }
    return window;
}

BatchRequest ParseArguments(int argc, char** argv)
{
    BatchRequest request;
    RawArguments raw;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (optionsEnded || !argument.starts_with("-")) {
            raw.files.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "-h" || argument == "--help") {
            request.action = BatchRequest::Action::Help;
            return request;
        } else if (argument == "--version") {
            request.action = BatchRequest::Action::Version;
            return request;
        } else if (argument == "--drop-alpha") {
            raw.dropAlpha = true;
        } else if (argument == kThresholdOption) {
            SetOnce(raw.threshold, ValueOf(argc, argv, i, argument), argument);
        } else if (argument.starts_with("--threshold=")) {
            SetOnce(raw.threshold, argument.substr(argument.find('=') + 1), kThresholdOption);
        } else if (argument == "-o") {
            SetOnce(raw.outputFolder, ValueOf(argc, argv, i, argument), argument);
        } else {
            throw EUsageError("unknown option " + argument);
        }
    }
    if (!raw.threshold) throw EUsageError("--threshold N is missing");
    request.threshold = ParseThreshold(*raw.threshold);
    request.dropAlpha = raw.dropAlpha;
    request.jobs = PairFiles(raw);
    return request;
}

}  // namespace draxl
