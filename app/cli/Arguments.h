// What a command line asks for, checked before any file is touched.
#pragma once

#include <cstdint>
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

// True for the arguments that only the command line knows.
bool IsCommandLineOption(const std::string& argument);

// Raises EUsageError for unknown options, a missing or bad threshold, a wrong
// number of file names, or two inputs that would write the same file.
BatchRequest ParseArguments(int argc, char** argv);

}  // namespace draxl
