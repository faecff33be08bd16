// Standard input or output as a stream, for "-" on the command line.
#pragma once

#include "png/png.h"

namespace draxl {

// Works on its own copy of the descriptor, so that closing the stream leaves
// the process's standard streams open. A descriptor that is not open makes a
// stream whose reads find nothing and whose writes fail.
class TStandardStream : public TFileStream {
public:
    explicit TStandardStream(int fd);
};

}  // namespace draxl
