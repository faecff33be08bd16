// Standard input or output as a stream, for "-" on the command line.
#pragma once

#include <optional>

#include "app/cli/FileIdentity.h"
#include "png/png.h"

namespace draxl {

// Works on its own copy of the descriptor, so that closing the stream leaves
// the process's standard streams open. A descriptor that is not open makes a
// stream whose reads find nothing and whose writes fail.
class TStandardStream : public TFileStream {
public:
    explicit TStandardStream(int fd);

    // The file the stream reads or writes (a pipe, a terminal or a file).
    std::optional<FileIdentity> Identity() const { return IdentityOfDescriptor(Descriptor()); }
};

}  // namespace draxl
