#include "platform/os/StandardDescriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace draxl {

namespace {

bool IsClosed(int fd)
{
    return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

// The lowest free descriptor is taken, which is fd itself when the lower ones
// are open: hence the ascending order in the caller.
bool OpenNullOn(int fd)
{
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened == fd) return true;
    if (opened < 0) return false;
    const bool moved = ::dup2(opened, fd) == fd;
    ::close(opened);
    return moved;
}

}  // namespace

bool OpenClosedStandardDescriptors()
{
    bool allOpen = true;
    for (int fd = 0; fd <= 2; ++fd)
        if (IsClosed(fd) && !OpenNullOn(fd)) allOpen = false;
    return allOpen;
}

}  // namespace draxl
