// The three standard descriptors a program may be started without.
#pragma once

namespace draxl {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no
// file the program opens later takes one of them and receives what is meant
// for standard output or error. Call first thing in main. False when one of
// them stays closed (no /dev/null to open).
bool OpenClosedStandardDescriptors();

}  // namespace draxl
