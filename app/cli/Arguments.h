// What a command line asks for, checked before any file is touched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Exception.h"

namespace draxl {

// A command line that cannot be followed; the message says why.
class EUsageError : public Exception {
public:
    using Exception::Exception;
};

struct ImageJob {
    std::string input;
    std::string output;
};

struct BatchRequest {
    enum class Action { Process, Help, Version };
    Action action = Action::Process;
    int32_t threshold = 0;
    bool dropAlpha = false;
    std::vector<ImageJob> jobs;
};

// What the window is started with: Qt's own options and at most one file.
struct WindowArguments {
    std::optional<std::string> file;
    std::optional<std::string> platform;  // Qt's -platform
    bool namesDisplay = false;            // Qt's -display
};

// The arguments as the window takes them; none when any of them is not for
// the window (an option of the command line or of nobody, a second file).
std::optional<WindowArguments> ParseWindowArguments(int argc, char** argv);

// Raises EUsageError for unknown options, a missing or bad threshold, a wrong
// number of file names, or two inputs that would write the same file.
BatchRequest ParseArguments(int argc, char** argv);

}  // namespace draxl
