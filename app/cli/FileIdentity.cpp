/*
 * Identifies a file by device and inode number, from stat on a name (following links) or fstat on
 * an open descriptor; a failed call gives none.
 */
#include "app/cli/FileIdentity.h"

#include <sys/stat.h>

namespace draxl {

namespace {

FileIdentity IdentityFrom(const struct stat& status)
{
    return {uint64_t(status.st_dev), uint64_t(status.st_ino)};
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::string& name)
{
    struct stat status {};
    if (::stat(name.c_str(), &status) != 0) return std::nullopt;
    return IdentityFrom(status);
}

std::optional<FileIdentity> IdentityOfDescriptor(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0) return std::nullopt;
    return IdentityFrom(status);
}

}  // namespace draxl
