/*
 * Builds a standard stream on a close-on-exec copy of the descriptor.
 */
#include "app/cli/StandardStream.h"

#include <fcntl.h>

namespace draxl {

TStandardStream::TStandardStream(int fd) : TFileStream(::fcntl(fd, F_DUPFD_CLOEXEC, 0)) {}

}  // namespace draxl
