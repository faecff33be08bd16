// The command-line form of the tool: the same threshold, opening and saving
// as the window, for one image or a batch, without any window code.
#pragma once

#include <iosfwd>

namespace draxl {

// True when the arguments ask for the command line (an option of its own is
// present); a file name alone is for the window.
bool WantsCommandLine(int argc, char** argv);

// Runs the command line and gives the process's exit status: 0 when every
// image was written, 1 when one could not be read or written, 2 for a
// command line that cannot be followed.
int RunCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace draxl
