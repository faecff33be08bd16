#include "app/cli/Arguments.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

namespace draxl {

namespace {

// A whole number from low to high, or a usage error that says so.
template <typename Number>
Number ParseNumber(const std::string& text, Number low, Number high, const std::string& what)
{
    Number value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
        value > high)
        throw EUsageError(what + " must be a whole number from " + std::to_string(low) + " to " +
                          std::to_string(high) + ", not \"" + text + "\"");
    return value;
}

// RRGGBB in hexadecimal, with or without a leading '#'.
uint32_t ParseColour(std::string text)
{
    const std::string given = text;
    if (text.starts_with('#')) text.erase(0, 1);
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (text.size() != 6 || error != std::errc() || end != text.data() + text.size())
        throw EUsageError("the fill colour must be RRGGBB in hexadecimal, not \"" + given + "\"");
    return value;
}

bool IsNumber(const std::string& text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

enum class Takes {
    Nothing,
    Value,
    // A number when the next argument is one (--bleed 4), or none: file
    // names that are numbers are then written ./4 or after --.
    OptionalNumber,
};

struct OptionSpec {
    std::string_view name;
    std::string_view alias;
    Takes takes;
};

// Every option of the command line; new ones need a row here and a line in
// Interpret.
constexpr OptionSpec kOptions[] = {
    {"--threshold", "", Takes::Value},      {"-o", "", Takes::Value},
    {"--drop-alpha", "", Takes::Nothing},   {"--in-place", "", Takes::Nothing},
    {"--recursive", "-r", Takes::Nothing},  {"--quiet", "-q", Takes::Nothing},
    {"--jobs", "-j", Takes::Value},         {"--fill", "", Takes::Value},
    {"--bleed", "", Takes::OptionalNumber}, {"--clear", "", Takes::Nothing},
    {"--binary-alpha", "", Takes::Nothing}, {"--optimize", "", Takes::Nothing},
    {"--no-interlace", "", Takes::Nothing}, {"--max-pixels", "", Takes::Value},
};

// The arguments as they come: each option given, by its name, with its value
// (empty for those without one), and the file names.
struct RawArguments {
    std::map<std::string_view, std::string> options;
    std::vector<std::string> files;

    bool Has(std::string_view name) const { return options.contains(name); }
    std::optional<std::string> Value(std::string_view name) const
    {
        const auto found = options.find(name);
        if (found == options.end()) return std::nullopt;
        return found->second;
    }
};

const OptionSpec* FindOption(std::string_view name)
{
    for (const OptionSpec& spec : kOptions)
        if (spec.name == name || (!spec.alias.empty() && spec.alias == name)) return &spec;
    return nullptr;
}

// Takes the option at argv[i] (and its value), moving i past what it used.
void TakeOption(int argc, char** argv, int& i, RawArguments& raw)
{
    const std::string argument = argv[i];
    const size_t equals = argument.starts_with("--") ? argument.find('=') : std::string::npos;
    const std::string name = argument.substr(0, equals);
    const OptionSpec* spec = FindOption(name);
    if (spec == nullptr || (equals != std::string::npos && spec->takes == Takes::Nothing))
        throw EUsageError("unknown option " + argument);
    std::string value;
    if (equals != std::string::npos) {
        value = argument.substr(equals + 1);
        if (value.empty()) throw EUsageError(name + " needs a value");
    } else if (spec->takes == Takes::Value) {
        if (i + 1 >= argc) throw EUsageError(name + " needs a value");
        value = argv[++i];
    } else if (spec->takes == Takes::OptionalNumber && i + 1 < argc && IsNumber(argv[i + 1])) {
        value = argv[++i];
    }
    // A flag said twice asks for the same; a value said twice is ambiguous.
    const auto [slot, added] = raw.options.try_emplace(spec->name, value);
    if (!added && spec->takes != Takes::Nothing)
        throw EUsageError(std::string(spec->name) + " is given twice");
}

CleanupOptions CleanupFrom(const RawArguments& raw)
{
    const int fills = raw.Has("--fill") + raw.Has("--bleed") + raw.Has("--clear");
    if (fills > 1) throw EUsageError("--fill, --bleed and --clear exclude each other");
    CleanupOptions cleanup;
    cleanup.binaryAlpha = raw.Has("--binary-alpha");
    if (const auto colour = raw.Value("--fill")) {
        cleanup.fill = HiddenFill::Colour;
        cleanup.colour = ParseColour(*colour);
    } else if (const auto limit = raw.Value("--bleed")) {
        cleanup.fill = HiddenFill::Bleed;
        cleanup.bleedLimit =
            limit->empty() ? -1 : ParseNumber<int32_t>(*limit, 0, INT32_MAX, "the bleed distance");
    } else if (raw.Has("--clear")) {
        cleanup.fill = HiddenFill::Clear;
    }
    return cleanup;
}

bool IsFolder(const std::string& name)
{
    std::error_code error;
    return name != kStandardStream && std::filesystem::is_directory(name, error);
}

void RefuseFoldersWithoutDestination(const std::vector<std::string>& files)
{
    for (const std::string& file : files)
        if (IsFolder(file))
            throw EUsageError("\"" + file +
                              "\" is a folder: give -o DIR to write its PNG files there, or "
                              "--in-place to replace them");
}

// An unset shell variable gives an empty name, which no call could follow.
void RefuseEmptyNames(const std::vector<std::string>& files,
                      const std::optional<std::string>& folder)
{
    if (folder && folder->empty()) throw EUsageError("-o needs a folder name, not an empty one");
    if (std::find(files.begin(), files.end(), "") != files.end())
        throw EUsageError("an empty file name was given (\"\")");
}

// Where the results go, and which file names are inputs.
void DestinationFrom(RawArguments& raw, BatchRequest& request)
{
    const auto folder = raw.Value("-o");
    RefuseEmptyNames(raw.files, folder);
    if (raw.Has("--in-place")) {
        if (folder) throw EUsageError("--in-place cannot be used with -o");
        request.destination = Destination::InPlace;
        if (raw.files.empty()) throw EUsageError("--in-place needs at least one input");
    } else if (folder) {
        request.destination = Destination::Folder;
        request.output = *folder;
        if (raw.files.empty()) throw EUsageError("-o needs at least one input file");
    } else {
        RefuseFoldersWithoutDestination(raw.files);
        if (raw.files.size() != 2)
            throw EUsageError(
                "expected IN.png OUT.png (or -o DIR or --in-place with one or "
                "more inputs), got " +
                std::to_string(raw.files.size()) + " file names");
        request.output = raw.files.back();
        raw.files.pop_back();
    }
    const auto stdinUses = std::count(raw.files.begin(), raw.files.end(), kStandardStream);
    if (stdinUses > 1) throw EUsageError("standard input (-) can be read only once");
    if (stdinUses == 1 && request.destination != Destination::OutputName)
        throw EUsageError("standard input (-) needs an output name: draxl --threshold N - OUT.png");
    request.inputs = std::move(raw.files);
}

BatchRequest OnlyAction(BatchRequest::Action action)
{
    BatchRequest request;
    request.action = action;
    return request;
}

BatchRequest Interpret(RawArguments raw)
{
    BatchRequest request;
    const auto threshold = raw.Value("--threshold");
    if (!threshold) throw EUsageError("--threshold N is missing");
    request.threshold = ParseNumber<uint8_t>(*threshold, 0, 255, "the threshold");
    request.dropAlpha = raw.Has("--drop-alpha");
    request.recursive = raw.Has("--recursive");
    request.quiet = raw.Has("--quiet");
    if (const auto jobs = raw.Value("--jobs"))
        request.workers = ParseNumber<unsigned>(*jobs, 1, 1024, "--jobs");
    if (const auto pixels = raw.Value("--max-pixels"))
        request.maxPixels = ParseNumber<uint64_t>(*pixels, 1, UINT64_MAX, "--max-pixels");
    request.cleanup = CleanupFrom(raw);
    request.optimize = raw.Has("--optimize");
    request.noInterlace = raw.Has("--no-interlace");
    if (request.noInterlace && !request.optimize)
        throw EUsageError("--no-interlace goes with --optimize");
    DestinationFrom(raw, request);
    return request;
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
    RawArguments raw;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (optionsEnded || !argument.starts_with("-") || argument == kStandardStream) {
            raw.files.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "-h" || argument == "--help") {
            return OnlyAction(BatchRequest::Action::Help);
        } else if (argument == "--version") {
            return OnlyAction(BatchRequest::Action::Version);
        } else {
            TakeOption(argc, argv, i, raw);
        }
    }
    return Interpret(std::move(raw));
}

}  // namespace draxl
