// Runs a piece of a test where the system's permission checks apply.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace draxl::test {

// Runs work and returns the message of the library error it raised, or none
// when it raised nothing. Root passes every permission check, so for root
// the work runs in a child process that has dropped to the user and group
// "nobody" (65534); a child that cannot gives a message saying so.
std::optional<std::string> ErrorWithoutPrivileges(const std::function<void()>& work);

// The same, always in a child process (so that the limit never reaches the
// test's own), with the resource limit (RLIMIT_NPROC, RLIMIT_DATA...) set to
// limit. Root ignores RLIMIT_NPROC, so the child drops to "nobody" first.
std::optional<std::string> ErrorUnderLimit(int resource, uint64_t limit,
                                           const std::function<void()>& work);

}  // namespace draxl::test
