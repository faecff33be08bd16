// A file as the system knows it, whatever name or descriptor reaches it.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace draxl {

struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    auto operator<=>(const FileIdentity&) const = default;
};

// The file a name leads to, links followed; none when there is no such file.
std::optional<FileIdentity> IdentityOf(const std::string& name);
// The file an open descriptor reads or writes; none when it is not open.
std::optional<FileIdentity> IdentityOfDescriptor(int fd);

}  // namespace draxl
