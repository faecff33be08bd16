/*
 * Turns a command line into a checked BatchRequest, or decides whether the arguments suit the
 * window instead. Options are declared once as OptionSpec rows: --threshold, then one row per
 * clean-up rule from its table, then the rest. That single list drives the parsing, the help text
 * and the exclusion and needs checks. ParseArguments walks argv and lets TakeOption gather each
 * option into a RawArguments map, stopping at the first Help or Version option. Interpret then
 * checks how the options relate, parses their values and settles where results go.
 * ParseWindowArguments is separate: it accepts only Qt's own options and at most one file.
 */
#include "app/cli/Arguments.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "app/tool/CleanupRules.h"

namespace draxl {

namespace {

// A whole number from low to high, or a usage error that says so.
template <typename Number>
Number ParseNumber(const std::string& text, Number low, Number high, const std::string& what)
{
    // from_chars leaves value untouched on failure; every failure is caught by the checks below
    // anyway.
    Number value = 0;
    // The four checks cover these cases: no text; a failed parse ("-1" or "+5" for an unsigned
    // type, or "256" overflowing uint8_t); trailing characters ("12a"); and a value outside
    // low..high.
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
    // Kept so the message shows the text with its '#', as the user typed it.
    const std::string given = text;
    if (text.starts_with('#')) text.erase(0, 1);
    uint32_t value = 0;
    // Base 16 with no "0x" prefix and no sign; exactly six digits must be consumed. For example,
    // "#FF8000" becomes 0xFF8000.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (text.size() != 6 || error != std::errc() || end != text.data() + text.size())
        throw EUsageError("the fill colour must be RRGGBB in hexadecimal, not \"" + given + "\"");
    return value;
}

// Decides whether the argument after an OptionalNumber option is its value. "4" is a number; "-4"
// and "" are not.
bool IsNumber(const std::string& text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A colour rule always needs a value, a distance rule may take a number, and a rule without a
// value is a flag.
Takes TakesOf(RuleValue value)
{
    switch (value) {
        case RuleValue::Colour:
            return Takes::Value;
        case RuleValue::Distance:
            return Takes::OptionalNumber;
        case RuleValue::None:
            break;
    }
    return Takes::Nothing;
}

// The clean-up rules' options, from their table: each fill rule excludes the
// others.
void AddRuleOptions(std::vector<OptionSpec>& options)
{
    // The fill options are gathered first so that each fill rule can exclude all the others. With
    // fills A, B and C, A excludes B and C.
    std::vector<std::string_view> fills;
    for (const CleanupRule& rule : CleanupRules())
        if (IsFillRule(rule) && !rule.option.empty()) fills.push_back(rule.option);
    for (const CleanupRule& rule : CleanupRules()) {
        // A rule with no option name gets no row on the command line.
        if (rule.option.empty()) continue;
        OptionSpec spec{.name = rule.option,
                        .takes = TakesOf(rule.value),
                        .valueName = rule.valueName,
                        .help = rule.help};
        if (IsFillRule(rule))
            std::copy_if(fills.begin(), fills.end(), std::back_inserter(spec.excludes),
                         [&](std::string_view fill) { return fill != rule.option; });
        options.push_back(std::move(spec));
    }
}

// The options after the rules', in the help's order.
std::vector<OptionSpec> OptionsAfterRules()
{
    // The rows follow the help's order, which PlaceInHelp also uses to order the names in
    // exclusion messages.
    return {
        {.name = "--drop-alpha",
         .help = "save without the alpha channel (RGB), as the window's\n"
                 "preview shows the image while the slider moves; the result\n"
                 "is opaque (tRNS goes too, sBIT keeps the colour channels)"},
        {.name = "--optimize",
         .alias = "-O",
         .takes = Takes::OptionalWord,
         .valueName = "max",
         .help = "save as small as DRAXL can: the same pixels and chunks as\n"
                 "a plain save (which drops cHRM and chunks out of place),\n"
                 "with the filters and compression chosen per image (slower),\n"
                 "never larger than the input when no pixel changes; with\n"
                 "max (-O max) zopfli compresses too: smaller, but minutes\n"
                 "for a large photo"},
        {.name = "--no-interlace",
         .help = "with --optimize, write an interlaced image without\n"
                 "interlacing (often much smaller)",
         .needs = "--optimize"},
        {.name = "--no-reduce",
         .help = "with --optimize, keep the colour type and bit depth as\n"
                 "read (by default a smaller format that holds the same\n"
                 "pixels is written: no alpha, grey, 8 bits or a palette)",
         .needs = "--optimize"},
        {.name = "-o",
         .takes = Takes::Value,
         .valueName = "DIR",
         .help = "write each input into the existing folder DIR under its\n"
                 "own file name, and the files of an input folder at their\n"
                 "place in its tree (subfolders made as needed); an input\n"
                 "is never overwritten"},
        {.name = "--recursive",
         .alias = "-r",
         .help = "take the PNG files in the subfolders of an input folder\n"
                 "too (links to folders are not followed; in a folder's\n"
                 "tree links to files only where they stay in it, and a\n"
                 "file of several names once, under its first)"},
        {.name = "--in-place",
         .help = "replace each input by its result: the new file is written\n"
                 "whole, then takes the old one's place",
         .excludes = {"-o"}},
        {.name = "--max-pixels",
         .takes = Takes::Value,
         .valueName = "N",
         .help = "refuse an image of more than N pixels (width times\n"
                 "height) with a message, as a failure of that file"},
        {.name = "--jobs",
         .alias = "-j",
         .takes = Takes::Value,
         .valueName = "N",
         .help = "work on N files at once (default: one per core the process\n"
                 "may use, its CPU affinity and cgroup quota included)"},
        {.name = "--quiet", .alias = "-q", .help = "report failures only"},
        {.name = "--help",
         .alias = "-h",
         .help = "show this help and exit",
         .action = BatchRequest::Action::Help},
        {.name = "--version",
         .help = "show the version and exit",
         .action = BatchRequest::Action::Version},
    };
}

// Every option; a new one needs its row here, or in OptionsAfterRules, and
// its line in Interpret.
std::vector<OptionSpec> MakeOptions()
{
    // --threshold comes first in the help, ahead of the rules' rows.
    std::vector<OptionSpec> options = {
        {.name = "--threshold",
         .takes = Takes::Value,
         .valueName = "N",
         .help = "the threshold, 0 to 255; a pixel whose alpha equals N is\n"
                 "visible and keeps its colour"},
    };
    AddRuleOptions(options);
    for (OptionSpec& spec : OptionsAfterRules()) options.push_back(std::move(spec));
    return options;
}

// The arguments as they come: each option given, by its name, with its value
// (empty for those without one), and the file names.
struct RawArguments {
    // Keyed by the declared name, so "-j 4" and "--jobs=4" land under the same key. A flag, or an
    // optional value left out, stores an empty string.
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
    // Linear search over names and aliases. An empty alias never matches.
    for (const OptionSpec& spec : CommandLineOptions())
        if (spec.name == name || (!spec.alias.empty() && spec.alias == name)) return &spec;
    return nullptr;
}

// Takes the option at argv[i] (and its value), moving i past what it used;
// gives its declaration.
const OptionSpec& TakeOption(int argc, char** argv, int& i, RawArguments& raw)
{
    const std::string argument = argv[i];
    // Only long options may carry "=value". For example, "--bleed=4" splits into "--bleed" and
    // "4", while "-j=4" is looked up whole and is unknown.
    const size_t equals = argument.starts_with("--") ? argument.find('=') : std::string::npos;
    const std::string name = argument.substr(0, equals);
    const OptionSpec* spec = FindOption(name);
    // Giving "=value" to a flag is reported as an unknown option, the same as a misspelt name.
    if (spec == nullptr || (equals != std::string::npos && spec->takes == Takes::Nothing))
        throw EUsageError("unknown option " + argument);
    std::string value;
    if (equals != std::string::npos) {
        value = argument.substr(equals + 1);
        // "--jobs=" with nothing after the '=' is refused rather than read as an empty value.
        if (value.empty()) throw EUsageError(name + " needs a value");
    } else if (spec->takes == Takes::Value) {
        // A Value option takes the next argument whatever it looks like, so "-o --quiet" makes
        // "--quiet" the folder.
        if (i + 1 >= argc) throw EUsageError(name + " needs a value");
        value = argv[++i];
    } else if (i + 1 < argc &&
               ((spec->takes == Takes::OptionalNumber && IsNumber(argv[i + 1])) ||
                (spec->takes == Takes::OptionalWord && argv[i + 1] == spec->valueName))) {
        value = argv[++i];
    }
    // A flag said twice asks for the same; a value said twice is ambiguous.
    const auto [slot, added] = raw.options.try_emplace(spec->name, value);
    if (!added && spec->takes != Takes::Nothing)
        throw EUsageError(std::string(spec->name) + " is given twice");
    return *spec;
}

// The option's index in the help's order; a name that is not declared gets size() and sorts last.
size_t PlaceInHelp(std::string_view name)
{
    const auto& options = CommandLineOptions();
    return size_t(std::find_if(options.begin(), options.end(),
                               [&](const OptionSpec& spec) { return spec.name == name; }) -
                  options.begin());
}

// "A cannot be used with B"; for a group "A, B and C exclude each other",
// in the help's order.
std::string ExclusionMessage(const OptionSpec& spec)
{
    // With one excluded option the message names the pair. With several it lists the whole group,
    // not only the two given: if A excludes B and C and B is also given, the message reads "A, B
    // and C exclude each other".
    if (spec.excludes.size() == 1)
        return std::string(spec.name) + " cannot be used with " + std::string(spec.excludes[0]);
    std::vector<std::string_view> group = spec.excludes;
    group.push_back(spec.name);
    std::sort(group.begin(), group.end(), [](std::string_view a, std::string_view b) {
        return PlaceInHelp(a) < PlaceInHelp(b);
    });
    std::string message(group.front());
    for (size_t i = 1; i < group.size(); ++i)
        message += (i + 1 < group.size() ? ", " : " and ") + std::string(group[i]);
    return message + " exclude each other";
}

// Options given with one they exclude, or without one they need.
void CheckRelations(const RawArguments& raw)
{
    // Checked in the help's order, so the first offending option in that order is the one
    // reported. needs is checked only for options that were given.
    for (const OptionSpec& spec : CommandLineOptions()) {
        if (!raw.Has(spec.name)) continue;
        for (const std::string_view excluded : spec.excludes)
            if (raw.Has(excluded)) throw EUsageError(ExclusionMessage(spec));
        if (!spec.needs.empty() && !raw.Has(spec.needs))
            throw EUsageError(std::string(spec.name) + " goes with " + std::string(spec.needs));
    }
}

void TakeRuleValue(RuleValue kind, const std::string& value, CleanupOptions& cleanup)
{
    switch (kind) {
        case RuleValue::Colour:
            cleanup.colour = ParseColour(value);
            break;
        // A distance option given without a number stores -1. Otherwise it accepts 0 to INT32_MAX.
        case RuleValue::Distance:
            cleanup.bleedLimit =
                value.empty() ? -1
                              : ParseNumber<int32_t>(value, 0, INT32_MAX, "the bleed distance");
            break;
        case RuleValue::None:
            break;
    }
}

// The rules the options choose, with their values.
CleanupOptions CleanupFrom(const RawArguments& raw)
{
    CleanupOptions cleanup;
    for (const CleanupRule& rule : CleanupRules()) {
        // Only rules whose option was given are applied, in the rules table's order. A flag's
        // empty value is ignored by TakeRuleValue.
        const auto value = rule.option.empty() ? std::nullopt : raw.Value(rule.option);
        if (!value) continue;
        Choose(rule, cleanup);
        TakeRuleValue(rule.value, *value, cleanup);
    }
    return cleanup;
}

bool IsFolder(const std::string& name)
{
    std::error_code error;
    // "-" is never a folder. The error_code overload makes an unreadable path count as no folder
    // instead of throwing.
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
    // CheckRelations has already refused --in-place together with -o, so at most one of these
    // branches can apply.
    if (raw.Has("--in-place")) {
        request.destination = Destination::InPlace;
        if (raw.files.empty()) throw EUsageError("--in-place needs at least one input");
    } else if (folder) {
        request.destination = Destination::Folder;
        request.output = *folder;
        if (raw.files.empty()) throw EUsageError("-o needs at least one input file");
    } else {
        RefuseFoldersWithoutDestination(raw.files);
        // Without -o or --in-place the last name is the output. For example, "a.png b.png" gives
        // input a.png and output b.png.
        if (raw.files.size() != 2)
            throw EUsageError(
                "expected IN.png OUT.png (or -o DIR or --in-place with one or "
                "more inputs), got " +
                std::to_string(raw.files.size()) + " file names");
        request.output = raw.files.back();
        raw.files.pop_back();
    }
    // Counted after the output name has been removed, so "- -" reads standard input and writes
    // standard output. With -o, "-" as an input is refused below.
    const auto stdinUses = std::count(raw.files.begin(), raw.files.end(), kStandardStream);
    if (stdinUses > 1) throw EUsageError("standard input (-) can be read only once");
    if (stdinUses == 1 && request.destination != Destination::OutputName)
        throw EUsageError("standard input (-) needs an output name: draxl --threshold N - OUT.png");
    request.inputs = std::move(raw.files);
}

// Where the help's text of an option starts.
constexpr size_t kHelpColumn = 20;

// As the help names an option: "-j, --jobs N", "--bleed[=N]".
std::string ShownOption(const OptionSpec& spec)
{
    std::string shown = spec.alias.empty() ? "" : std::string(spec.alias) + ", ";
    shown += spec.name;
    if (spec.takes == Takes::Value) shown += " " + std::string(spec.valueName);
    if (spec.takes == Takes::OptionalNumber || spec.takes == Takes::OptionalWord)
        shown += "[=" + std::string(spec.valueName) + "]";
    return shown;
}

// --optimize=max, or a usage error for any other value.
bool OptimizeMax(const RawArguments& raw)
{
    // An empty value means --optimize was given bare. Any other word can arrive only through
    // "--optimize=word", since TakeOption takes a following word only when it is "max".
    const auto value = raw.Value("--optimize");
    if (!value || value->empty()) return false;
    if (*value != "max")
        throw EUsageError("--optimize takes no value but max, not \"" + *value + "\"");
    return true;
}

// A Help or Version request carries nothing but its action, and all other fields keep their
// defaults.
BatchRequest OnlyAction(BatchRequest::Action action)
{
    BatchRequest request;
    request.action = action;
    return request;
}

// Relations are checked before any value is parsed. DestinationFrom runs last because it moves the
// file names out of raw, which is why raw is taken by value.
BatchRequest Interpret(RawArguments raw)
{
    CheckRelations(raw);
    BatchRequest request;
    const auto threshold = raw.Value("--threshold");
    if (!threshold) throw EUsageError("--threshold N is missing");
    request.threshold = ParseNumber<uint8_t>(*threshold, 0, 255, "the threshold");
    request.dropAlpha = raw.Has("--drop-alpha");
    request.recursive = raw.Has("--recursive");
    request.quiet = raw.Has("--quiet");
    // An absent option leaves workers at 0, which BatchRequest reads as one worker per usable
    // core.
    if (const auto jobs = raw.Value("--jobs"))
        request.workers = ParseNumber<unsigned>(*jobs, 1, 1024, "--jobs");
    if (const auto pixels = raw.Value("--max-pixels"))
        request.maxPixels = ParseNumber<uint64_t>(*pixels, 1, UINT64_MAX, "--max-pixels");
    request.cleanup = CleanupFrom(raw);
    request.optimize = raw.Has("--optimize");
    request.optimizeMax = OptimizeMax(raw);
    request.noInterlace = raw.Has("--no-interlace");
    request.noReduce = raw.Has("--no-reduce");
    DestinationFrom(raw, request);
    return request;
}

// Qt's own options, as Qt takes them from the window's command line: flags,
// options followed by their value, and those that also take it after "=".
// The X11 ones (display to visual, the grab flags) only on X11.
const std::set<std::string, std::less<>> kQtFlags = {"reverse", "widgetcount", "testability",
                                                     "nograb", "dograb"};
// These take their value as the next argument. style and stylesheet are also in the attached set,
// so both "-style fusion" and "-style=fusion" are accepted.
const std::set<std::string, std::less<>> kQtValueOptions = {
    "platform",     "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "qwindowtitle", "qwindowicon",        "session",       "style",  "stylesheet",
    "display",      "geometry",           "title",         "icon",   "name",
    "visual"};
// Options accepted with "=value" attached. qmljsdebugger is accepted only in this form.
const std::set<std::string, std::less<>> kQtAttachedValueOptions = {"style", "stylesheet",
                                                                    "qmljsdebugger"};

// An option such as "style=fusion".
bool HasAttachedQtValue(const std::string& name)
{
    // The name arrives without its dashes. "style=fusion" matches, but "platform=xcb" does not,
    // and the window then refuses the line.
    const size_t equals = name.find('=');
    return equals != std::string::npos && kQtAttachedValueOptions.contains(name.substr(0, equals));
}

}  // namespace

const std::vector<OptionSpec>& CommandLineOptions()
{
    // Built once, on the first call, by a function-local static. FindOption returns pointers into
    // this vector, so it must never be rebuilt.
    static const std::vector<OptionSpec> options = MakeOptions();
    return options;
}

std::string OptionsHelp()
{
    std::string help;
    for (const OptionSpec& spec : CommandLineOptions()) {
        // "  -j, --jobs N" is 14 characters and is padded to column 20. "  -O, --optimize[=max]"
        // is 22 characters, so its text starts on the next line.
        std::string entry = "  " + ShownOption(spec);
        // A name too long for its column puts the text on the next line.
        entry += entry.size() < kHelpColumn ? std::string(kHelpColumn - entry.size(), ' ')
                                            : "\n" + std::string(kHelpColumn, ' ');
        // Every line break in the help text is followed by the column's indentation, so
        // continuation lines align.
        for (const char c : spec.help)
            entry += c == '\n' ? "\n" + std::string(kHelpColumn, ' ') : std::string(1, c);
        help += entry + '\n';
    }
    return help;
}

std::optional<WindowArguments> ParseWindowArguments(int argc, char** argv)
{
    WindowArguments window;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Any argument not starting with '-', and every argument after "--", is the file. A second
        // file means the line is not for the window.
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
        // An option that is not Qt's, or a value option at the end of the line, returns none so
        // that the batch parser reports it.
        if (!kQtValueOptions.contains(name) || i + 1 >= argc) return std::nullopt;
        const std::string value = argv[++i];
        // Only -platform's value and the fact that -display was given are kept; other values are
        // passed over.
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
        // "-" is a file name (standard input or output), not an option.
        if (optionsEnded || !argument.starts_with("-") || argument == kStandardStream) {
            raw.files.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (const OptionSpec& spec = TakeOption(argc, argv, i, raw);
                   spec.action != BatchRequest::Action::Process) {
            return OnlyAction(spec.action);
        }
    }
    return Interpret(std::move(raw));
}

}  // namespace draxl
