// The command-line form of the tool: the same threshold, opening and saving
// as the window, for one image or a batch, without any window code.
#pragma once

#include <iosfwd>
#include <string>

namespace draxl {

class TStream;

// What the command line reads and writes besides files: standard input and
// output as streams for "-", and the text streams for help and messages.
struct Console {
    TStream& input;
    TStream& output;
    std::ostream& out;
    std::ostream& err;
};

// True unless the arguments are the window's (Qt's own options and at most
// one file): every other command line is the command line's to follow or to
// refuse, so that a mistyped option never opens the window.
bool WantsCommandLine(int argc, char** argv);

// Gives the value of an environment variable, or null when it is not set.
using EnvironmentLookup = const char* (*)(const char* name);

// True when the window would need a display server and none is named: Qt's
// platform is the X11 or Wayland one (by -platform, QT_QPA_PLATFORM or by
// default), and neither DISPLAY, WAYLAND_DISPLAY nor -display names one.
bool WindowLacksDisplay(int argc, char** argv, EnvironmentLookup environment);

// Says in one line that the window cannot start without a display, and how
// to threshold without it; gives the exit status, 2.
int ReportNoDisplay(std::ostream& err);

// Says that a standard stream the program was started without could not be
// given /dev/null in its place; gives the exit status, 1.
int ReportClosedStandardStream(std::ostream& err);

// Reports a command line that cannot be followed, with the usage; gives the
// exit status, 2.
int ReportUsageError(const std::string& message, std::ostream& err);

// Runs the command line and gives the process's exit status: 0 when every
// image was written, 1 when one could not be read or written, 2 for a
// command line that cannot be followed. "-" is the process's standard input
// or output.
int RunCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err);
int RunCommandLine(int argc, char** argv, const Console& console);

}  // namespace draxl
