/*
 * Runs a test's work where permission checks and resource limits apply, and reports the library
 * error it raised as text. A forked child drops to nobody when root, sets any limit, runs the work
 * and writes one encoded outcome into a pipe. The parent reads to end of file, reaps the child and
 * decodes the text.
 */
#include "support/Unprivileged.h"

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Exception.h"

namespace draxl::test {

namespace {

constexpr uid_t kNobody = 65534;

// "E" and the message for an error, "-" for none.
std::string Outcome(const std::function<void()>& work)
{
    try {
        work();
        return "-";
    } catch (const Exception& error) {
        return "E" + error.Message();
    } catch (const std::exception& error) {
        // Other exception types are not caught; in the child that ends the process before it
        // writes, which reads as no answer.
        return std::string("Ean exception outside the library's kinds: ") + error.what();
    }
}

std::optional<std::string> Decode(const std::string& outcome)
{
    if (outcome == "-") return std::nullopt;
    // Empty means the child wrote nothing, or fork failed and the read met end of file at once.
    if (outcome.empty()) return "the unprivileged child ended without an answer";
    return outcome.substr(1);
}

// Forks a child that drops to "nobody" when root, then runs prepare and
// work, and gives back the child's outcome.
std::optional<std::string> OutcomeOfChild(const std::function<bool()>& prepare,
                                          const std::function<void()>& work)
{
    int channel[2];
    if (::pipe(channel) != 0) return "no pipe to an unprivileged child";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        // Groups go before the user: once the user is nobody, the process may no longer change
        // them.
        const bool dropped = ::geteuid() != 0 || (::setgroups(0, nullptr) == 0 &&
                                                  ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0);
        const std::string outcome = !dropped     ? "Ecould not drop privileges"
                                    : !prepare() ? "Ecould not set the child's limit"
                                                 : Outcome(work);
        const ssize_t written = ::write(channel[1], outcome.data(), outcome.size());
        ::_exit(written == ssize_t(outcome.size()) ? 0 : 1);  // no exit handlers in the child
    }
    ::close(channel[1]);
    // The parent's write end is closed just above, so read returns 0 once the child's copy closes
    // at exit.
    std::string outcome;
    char buffer[256];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        outcome.append(buffer, static_cast<size_t>(got));
    ::close(channel[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    return Decode(outcome);
}

}  // namespace

std::optional<std::string> ErrorWithoutPrivileges(const std::function<void()>& work)
{
    if (::geteuid() != 0) return Decode(Outcome(work));
    return OutcomeOfChild([] { return true; }, work);
}

std::optional<std::string> ErrorUnderLimit(int resource, uint64_t limit,
                                           const std::function<void()>& work)
{
    return OutcomeOfChild(
        [&] {
            // Soft and hard limits are set alike, so the work cannot raise its limit again.
            const rlimit value{rlim_t(limit), rlim_t(limit)};
            return ::setrlimit(resource, &value) == 0;
        },
        work);
}

}  // namespace draxl::test
