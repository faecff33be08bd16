// What a command line asks for, checked before any file is touched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/tool/AlphaCleanup.h"
#include "app/tool/ToolLimits.h"
#include "png/png.h"

namespace draxl {

// A command line that cannot be followed; the message says why.
class EUsageError : public Exception {
public:
    using Exception::Exception;
};

// Names standard input as an input and standard output as an output.
inline constexpr const char* kStandardStream = "-";

struct ImageJob {
    std::string input;
    std::string output;
};

// Where the results go: one output name, a folder, or over the inputs.
enum class Destination { OutputName, Folder, InPlace };

struct BatchRequest {
    enum class Action { Process, Help, Version };
    Action action = Action::Process;
    uint8_t threshold = 0;
    bool dropAlpha = false;
    CleanupOptions cleanup;
    bool optimize = false;     // the optimised save instead of the plain one
    bool optimizeMax = false;  // the optimised save at its maximum effort
    bool noInterlace = false;  // the optimised save written without interlacing
    bool noReduce = false;     // the optimised save keeps the colour format as read
    Destination destination = Destination::OutputName;
    std::vector<std::string> inputs;  // files, folders or "-"
    std::string output;               // the output name, or the folder
    bool recursive = false;
    bool quiet = false;
    unsigned workers = 0;                // 0: one per core the process may use
    uint64_t maxPixels = kNoPixelLimit;  // larger images are refused
};

// What follows an option.
enum class Takes {
    Nothing,
    Value,
    // A number when the next argument is one (--bleed 4), or none: file
    // names that are numbers are then written ./4 or after --.
    OptionalNumber,
    // The value named in the help (--optimize=max) when the next argument is
    // that word, or none.
    OptionalWord,
};

// One option of the command line, declared once: what it takes, how the help
// shows it, and the options it cannot be given with or needs.
struct OptionSpec {
    std::string_view name{};
    std::string_view alias{};  // a short name, or empty
    Takes takes = Takes::Nothing;
    std::string_view valueName{};  // as the help shows the value
    std::string_view help{};       // its lines in the help, '\n' between them
    std::vector<std::string_view> excludes{};
    std::string_view needs{};  // an option without which it means nothing
    // Help and Version end the reading: the rest is not looked at.
    BatchRequest::Action action = BatchRequest::Action::Process;
};

// Every option, in the order the help lists them; the clean-up rules'
// options come from their table (CleanupRules.h).
const std::vector<OptionSpec>& CommandLineOptions();

// The help's list of options, one entry per option, its lines aligned.
std::string OptionsHelp();

// What the window is started with: Qt's own options and at most one file.
struct WindowArguments {
    std::optional<std::string> file;
    std::optional<std::string> platform;  // Qt's -platform
    bool namesDisplay = false;            // Qt's -display
};

// The arguments as the window takes them; none when any of them is not for
// the window (an option of the command line or of nobody, a second file).
std::optional<WindowArguments> ParseWindowArguments(int argc, char** argv);

// Raises EUsageError for unknown options, a missing or bad value, options
// that exclude each other, or a wrong number of file names. Folders among
// the inputs are left for PlanJobs.
BatchRequest ParseArguments(int argc, char** argv);

}  // namespace draxl
