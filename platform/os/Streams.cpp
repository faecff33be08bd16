#include "platform/os/Streams.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/Exception.h"

namespace draxl {

namespace {

std::string OsReason(int error)
{
    return std::strerror(error);
}

// Adds offset to base without overflowing; results before the start become 0.
int64_t ClampedSum(int64_t base, int64_t offset)
{
    int64_t result = 0;
    if (__builtin_add_overflow(base, offset, &result)) {
        return offset < 0 ? 0 : INT64_MAX;
    }
    return std::max<int64_t>(result, 0);
}

}  // namespace

int64_t TStream::Size()
{
    const int64_t position = Seek(0, SeekOrigin::Current);
    const int64_t size = Seek(0, SeekOrigin::End);
    Seek(position, SeekOrigin::Beginning);
    return size;
}

// --- TMemoryStream -----------------------------------------------------------

int64_t TMemoryStream::Read(void* buffer, int64_t count)
{
    const int64_t size = Size();
    if (count <= 0 || position_ >= size) return 0;
    const int64_t taken = std::min(count, size - position_);
    std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(taken));
    position_ += taken;
    return taken;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0) return 0;
    int64_t end = 0;
    if (__builtin_add_overflow(position_, count, &end) ||
        static_cast<uint64_t>(end) > data_.max_size()) {
        throw EWriteError("The stream cannot grow that far.");
    }
    // A write after a seek beyond the end fills the gap with zeros.
    if (end > Size()) RaisingOutOfMemory([&] { data_.resize(static_cast<size_t>(end)); });
    std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
    position_ = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, SeekOrigin origin)
{
    switch (origin) {
        case SeekOrigin::Beginning:
            position_ = std::max<int64_t>(offset, 0);
            break;
        case SeekOrigin::Current:
            position_ = ClampedSum(position_, offset);
            break;
        case SeekOrigin::End:
            position_ = ClampedSum(Size(), offset);
            break;
    }
    return position_;
}

void TMemoryStream::Clear()
{
    data_.clear();
    data_.shrink_to_fit();
    position_ = 0;
}

// --- TFileStream -------------------------------------------------------------

namespace {

// The error for fileName that an OS error number explains.
template <typename Error>
Error OsFailure(const std::string& fileName, int error)
{
    return Error(fileName, OsReason(error), error);
}

// Closes a descriptor that could not be set up and raises failure.
template <typename Error>
[[noreturn]] void Abandon(int fd, const Error& failure)
{
    ::close(fd);
    throw failure;
}

// Takes the advisory lock; someone else holding a conflicting one gets the
// given reason, any other failure the OS's.
template <typename Error>
void Lock(int fd, int operation, const std::string& fileName, const char* busyReason)
{
    if (::flock(fd, operation | LOCK_NB) == 0) return;
    const int error = errno;
    Abandon(fd, error == EWOULDBLOCK ? Error(fileName, busyReason, error)
                                     : OsFailure<Error>(fileName, error));
}

// Only files hold data others could see half-written; devices, pipes and
// sockets are shared by nature (two programs may well write /dev/null at once).
bool IsRegularFile(int fd)
{
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// Opens a file without waiting for the other end of a FIFO, which could
// block the open for good; the descriptor then waits as usual. -1 with errno
// set on failure.
int OpenWithoutWaiting(const std::string& fileName, int flags, mode_t mode = 0)
{
    const int fd = ::open(fileName.c_str(), flags | O_CLOEXEC | O_NONBLOCK, mode);
    if (fd < 0) return -1;
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Others may read the file too, but nobody may write it while we read. A
// FIFO that no one writes to finds its end at once.
int OpenForRead(const std::string& fileName)
{
    const int fd = OpenWithoutWaiting(fileName, O_RDONLY);
    if (fd < 0) throw OsFailure<EFOpenError>(fileName, errno);
    // A directory opens for reading but yields no bytes; refuse it here.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        Abandon(fd, OsFailure<EFOpenError>(fileName, EISDIR));
    }
    if (IsRegularFile(fd)) {
        Lock<EFOpenError>(fd, LOCK_SH, fileName, "The file is being written by another process.");
    }
    return fd;
}

// Why a file could not be created; a FIFO without a reader says so plainly.
EFCreateError CreateFailure(const std::string& fileName, int error)
{
    if (error == ENXIO) return EFCreateError(fileName, "No process is reading from it.", error);
    return OsFailure<EFCreateError>(fileName, error);
}

int OpenForCreate(const std::string& fileName)
{
    // Truncate only once the lock is ours, so a file another process is
    // reading or writing is never emptied under it.
    const int fd = OpenWithoutWaiting(fileName, O_WRONLY | O_CREAT, 0644);
    if (fd < 0) throw CreateFailure(fileName, errno);
    if (IsRegularFile(fd)) {
        Lock<EFCreateError>(fd, LOCK_EX, fileName, "The file is being used by another process.");
        if (::ftruncate(fd, 0) != 0) Abandon(fd, OsFailure<EFCreateError>(fileName, errno));
    }
    return fd;
}

}  // namespace

TFileStream::TFileStream(const std::string& fileName, Mode mode)
    : fd_(mode == Mode::Create ? OpenForCreate(fileName) : OpenForRead(fileName))
{
}

TFileStream::~TFileStream()
{
    if (fd_ >= 0) ::close(fd_);  // closing also drops the lock
}

int64_t TFileStream::Read(void* buffer, int64_t count)
{
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const size_t chunk = static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30));
        const ssize_t got = ::read(fd_, out + done, chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            NoteEmptyRead(got);
            break;
        }
        done += got;
    }
    return done;
}

int64_t TFileStream::ReadAvailable(void* buffer, int64_t count)
{
    const size_t wanted = static_cast<size_t>(std::clamp<int64_t>(count, 0, 1 << 30));
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, wanted);
        if (got > 0 || (got == 0 && wanted == 0)) return got;
        if (got < 0 && errno == EINTR) continue;
        NoteEmptyRead(got);
        return 0;
    }
}

void TFileStream::NoteEmptyRead(int64_t got)
{
    if (got == 0)
        endReached_ = true;
    else
        readError_ = errno;
}

int64_t TFileStream::Write(const void* buffer, int64_t count)
{
    const int error = WriteAll(buffer, count);
    if (error != 0) throw EWriteError(OsReason(error));
    return std::max<int64_t>(count, 0);
}

int TFileStream::WriteAll(const void* buffer, int64_t count)
{
    const auto* in = static_cast<const uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const size_t chunk = static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30));
        const ssize_t put = ::write(fd_, in + done, chunk);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return errno;
        if (put == 0) return ENOSPC;
        done += put;
    }
    return 0;
}

int64_t TFileStream::Seek(int64_t offset, SeekOrigin origin)
{
    int64_t target = offset;
    if (origin == SeekOrigin::Current) {
        target = ClampedSum(::lseek(fd_, 0, SEEK_CUR), offset);
    } else if (origin == SeekOrigin::End) {
        target = ClampedSum(Size(), offset);
    }
    const off_t result = ::lseek(fd_, static_cast<off_t>(std::max<int64_t>(target, 0)), SEEK_SET);
    return result < 0 ? ::lseek(fd_, 0, SEEK_CUR) : result;
}

int64_t TFileStream::Size()
{
    struct stat info {};
    if (::fstat(fd_, &info) == 0) return info.st_size;
    const off_t position = ::lseek(fd_, 0, SEEK_CUR);
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    ::lseek(fd_, position, SEEK_SET);
    return end;
}

// --- TFileReplacement ----------------------------------------------------------

namespace {

constexpr int kMaxLinkHops = 40;  // as the kernel follows them

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The links under /proc name what a process has open (/proc/self/fd/N, which
// /dev/stdout and /dev/fd/N lead to): their text is no path for a pipe
// ("pipe:[N]") and a stale one for a file deleted or renamed since.
bool IsProcessLink(const std::string& link)
{
    struct statfs folder {};
    return ::statfs(FolderOf(link).c_str(), &folder) == 0 && folder.f_type == PROC_SUPER_MAGIC;
}

// The file a save must write: a link's target, followed link by link, so that
// the link stays a link, also when its target does not exist yet. None for a
// link to what a process has open: only opening the name reaches that.
std::optional<std::string> LinkTarget(const std::string& fileName)
{
    std::string path = fileName;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        char target[PATH_MAX];
        const ssize_t size = ::readlink(path.c_str(), target, sizeof target);
        if (size < 0) return path;
        if (IsProcessLink(path)) return std::nullopt;
        if (static_cast<size_t>(size) == sizeof target)
            throw OsFailure<EFCreateError>(fileName, ENAMETOOLONG);
        const std::string link(target, static_cast<size_t>(size));
        path = link.starts_with('/') ? link : FolderOf(path) + "/" + link;
    }
    throw OsFailure<EFCreateError>(fileName, ELOOP);
}

// Calls make with fresh hidden names beside path until one is not taken
// (make fails with EEXIST); name receives it. make's result, -1 with errno
// set when no name could be made.
template <typename Make>
int MakeBeside(const std::string& path, std::string& name, Make make)
{
    static std::atomic<unsigned> counter{0};
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    // Short enough that the name fits whatever the target's name is.
    const std::string base = path.substr(folder.size()).substr(0, 64);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folder + "." + base + "." + std::to_string(::getpid()) + "-" +
               std::to_string(counter++) + ".tmp";
        const int result = make(name.c_str());
        if (result >= 0 || errno != EEXIST) return result;
    }
    return -1;
}

// A named new file that a signal must remove; state says whether path holds
// it (kArmed).
struct PendingSlot {
    std::atomic<int> state{0};
    char path[PATH_MAX];
};

// Named new files that no signal ending the process may leave behind. The
// handler removes them and lets the signal end the process as it would have;
// it only reads atomics and fixed buffers, as a handler may.
class PendingFiles {
public:
    // A slot to hand to Forget, or -1 when the name cannot be kept (then the
    // file may be left behind by a signal, as before).
    static int Remember(const std::string& name)
    {
        InstallHandlers();
        if (name.size() >= sizeof(PendingSlot::path)) return -1;
        for (int i = 0; i < kSlots; ++i) {
            int free = kFree;
            if (!slots_[i].state.compare_exchange_strong(free, kFilling)) continue;
            std::memcpy(slots_[i].path, name.c_str(), name.size() + 1);
            slots_[i].state.store(kArmed);
            return i;
        }
        return -1;
    }

    static void Forget(int slot)
    {
        if (slot >= 0) slots_[slot].state.store(kFree);
    }

private:
    static constexpr int kSlots = 64;  // saves at once; more go unguarded
    enum : int { kFree, kFilling, kArmed };

    static void InstallHandlers()
    {
        static std::once_flag once;
        std::call_once(once, [] {
            for (const int signal : EndingSignals()) {
                struct sigaction current {};
                // A signal the process ignores or handles itself is left to it.
                if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
                    (current.sa_flags & SA_SIGINFO) != 0)
                    continue;
                struct sigaction removal {};
                removal.sa_handler = RemoveAndDie;
                removal.sa_flags = SA_RESETHAND;
                sigemptyset(&removal.sa_mask);
                ::sigaction(signal, &removal, nullptr);
            }
        });
    }

    // Every signal whose default action ends the process, but SIGKILL and
    // SIGSTOP, which no handler sees: a crash too leaves no file behind.
    static std::vector<int> EndingSignals()
    {
        std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,
                                    SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE,
                                    SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
                                    SIGPROF, SIGIO,   SIGPWR,    SIGSYS};
        for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
        return signals;
    }

    // The raised signal is delivered as the handler returns, with the
    // default action put back here: SA_RESETHAND alone is lost where a
    // program saves this handler and sets it again with signal(), and the
    // signal would then come back to the handler for ever.
    static void RemoveAndDie(int signal)
    {
        const int savedErrno = errno;
        for (PendingSlot& slot : slots_)
            if (slot.state.load() == kArmed) ::unlink(slot.path);
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(signal, &fallback, nullptr);
        ::raise(signal);
        errno = savedErrno;
    }

    static inline PendingSlot slots_[kSlots];
};

// A new file in path's folder that has no name until it is linked into place,
// so that nothing is left behind whatever ends the process. -1 with errno set
// when the system cannot make one there (EOPNOTSUPP and the like).
int CreateUnnamed(const std::string& path)
{
    // Linking it needs the descriptor's name under /proc.
    if (::access("/proc/self/fd", F_OK) != 0) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return ::open(FolderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

bool UnnamedUnsupported(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// The names of a file's extended attributes that we may read, each ending in
// a null byte; none when it has none or the file system keeps none.
std::vector<char> AttributeNames(const std::string& path)
{
    std::vector<char> names;
    for (;;) {
        const ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
        if (size <= 0) return {};
        names.resize(static_cast<size_t>(size));
        const ssize_t got = ::listxattr(path.c_str(), names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<size_t>(got));
            return names;
        }
        if (errno != ERANGE) return {};  // ERANGE: one was added meanwhile
    }
}

// The new file takes the old one's extended attributes (user attributes,
// ACLs, security labels): each we may read, where we may set it. One that is
// refused (a privileged one, a file system without them) is left out, as the
// owner is.
void KeepAttributes(int fd, const std::string& old)
{
    const std::vector<char> names = AttributeNames(old);
    std::vector<char> value;
    for (size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        const ssize_t size = ::getxattr(old.c_str(), name, nullptr, 0);
        if (size < 0) continue;
        value.resize(static_cast<size_t>(size));
        const ssize_t got = ::getxattr(old.c_str(), name, value.data(), value.size());
        if (got >= 0) static_cast<void>(::fsetxattr(fd, name, value.data(), size_t(got), 0) == 0);
    }
}

// The new file keeps the old one's owner and group where we may give them
// (root may; others may keep a group they belong to), its extended
// attributes, then its permissions: changing the owner drops set-id bits and
// file capabilities. The OS error number, else 0.
int KeepOwnerAndMode(int fd, const std::string& old, const struct stat& info)
{
    if (::fchown(fd, info.st_uid, info.st_gid) != 0)
        static_cast<void>(::fchown(fd, static_cast<uid_t>(-1), info.st_gid) == 0);
    KeepAttributes(fd, old);
    return ::fchmod(fd, info.st_mode & 07777) == 0 ? 0 : errno;
}

// Makes a rename in the folder survive a crash. A folder that cannot be
// flushed leaves the new file in place all the same, so failures pass.
void SyncFolder(const std::string& path)
{
    const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

TFileReplacement::Plan TFileReplacement::MakePlan(const std::string& fileName, NewFile newFile)
{
    Plan plan;
    const std::optional<std::string> target = LinkTarget(fileName);
    struct stat info {};
    const bool exists = target && ::stat(target->c_str(), &info) == 0;
    if (!target || (exists && !S_ISREG(info.st_mode))) {
        plan.form = Form::Direct;
        plan.fd = OpenForCreate(fileName);
        return plan;
    }
    plan.target = *target;
    // Replacing asks only the folder for permission; the file's own says
    // whether it may be written, as it would for writing it in place.
    if (exists && ::faccessat(AT_FDCWD, plan.target.c_str(), W_OK, AT_EACCESS) != 0)
        throw OsFailure<EFCreateError>(fileName, errno);
    const bool named = newFile == NewFile::Named;
    plan.form = Form::Unnamed;
    plan.fd = named ? -1 : CreateUnnamed(plan.target);
    if (named || (plan.fd < 0 && UnnamedUnsupported(errno))) {
        plan.form = Form::Named;
        plan.fd = MakeBeside(plan.target, plan.temporary, [](const char* name) {
            return ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        });
    }
    if (plan.fd < 0) throw OsFailure<EFCreateError>(fileName, errno);
    plan.pending = plan.form == Form::Named ? PendingFiles::Remember(plan.temporary) : -1;
    const int error = exists ? KeepOwnerAndMode(plan.fd, plan.target, info) : 0;
    if (error != 0) {
        if (plan.form == Form::Named) ::unlink(plan.temporary.c_str());
        PendingFiles::Forget(plan.pending);
        Abandon(plan.fd, OsFailure<EFCreateError>(fileName, error));
    }
    return plan;
}

TFileReplacement::TFileReplacement(const std::string& fileName, NewFile newFile)
    : TFileReplacement(fileName, MakePlan(fileName, newFile))
{
}

TFileReplacement::TFileReplacement(const std::string& fileName, Plan plan)
    : TFileStream(plan.fd),
      fileName_(fileName),
      target_(std::move(plan.target)),
      temporary_(std::move(plan.temporary)),
      form_(plan.form),
      pending_(plan.pending)
{
}

TFileReplacement::~TFileReplacement()
{
    if (form_ == Form::Named && !temporary_.empty()) ::unlink(temporary_.c_str());
    PendingFiles::Forget(pending_);
}

int64_t TFileReplacement::Write(const void* buffer, int64_t count)
{
    const int error = WriteAll(buffer, count);
    if (error != 0) throw OsFailure<EFCreateError>(fileName_, error);
    return std::max<int64_t>(count, 0);
}

void TFileReplacement::Commit()
{
    if (form_ == Form::Direct || committed_) return;
    if (::fsync(Descriptor()) != 0) throw OsFailure<EFCreateError>(fileName_, errno);
    if (form_ == Form::Unnamed)
        LinkIntoPlace();
    else if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        throw OsFailure<EFCreateError>(fileName_, errno);
    committed_ = true;
    temporary_.clear();
    PendingFiles::Forget(pending_);
    pending_ = -1;
    SyncFolder(target_);
}

// A new target is linked in one step. An existing one is replaced in one step
// too: the file gets a hidden name beside it, which is then renamed over it.
void TFileReplacement::LinkIntoPlace()
{
    const std::string self = "/proc/self/fd/" + std::to_string(Descriptor());
    const auto link = [&self](const char* name) {
        return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW);
    };
    if (link(target_.c_str()) == 0) return;
    if (errno != EEXIST) throw OsFailure<EFCreateError>(fileName_, errno);
    if (MakeBeside(target_, temporary_, link) < 0) throw OsFailure<EFCreateError>(fileName_, errno);
    pending_ = PendingFiles::Remember(temporary_);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary_.c_str());
        throw OsFailure<EFCreateError>(fileName_, error);
    }
}

// --- TBufferedStream -----------------------------------------------------------

int64_t TBufferedStream::Read(void* buffer, int64_t count)
{
    ToReading();
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        if (next_ == end_) {
            // Large reads go straight to the caller's memory.
            if (count - done >= kCapacity) return done + InnerRead(out + done, count - done);
            if (!Refill()) break;
        }
        const int64_t taken = std::min(count - done, end_ - next_);
        std::memcpy(out + done, buffer_.data() + next_, static_cast<size_t>(taken));
        next_ += taken;
        done += taken;
    }
    return done;
}

bool TBufferedStream::Refill()
{
    if (buffer_.size() < size_t{kCapacity}) buffer_.resize(kCapacity);
    next_ = 0;
    end_ = std::max<int64_t>(inner_.ReadAvailable(buffer_.data(), kCapacity), 0);
    Advanced(end_);
    return end_ > 0;
}

int64_t TBufferedStream::InnerRead(void* buffer, int64_t count)
{
    const int64_t got = inner_.Read(buffer, count);
    Advanced(std::max<int64_t>(got, 0));
    return got;
}

int64_t TBufferedStream::InnerWrite(const void* buffer, int64_t count)
{
    const int64_t taken = inner_.Write(buffer, count);
    Advanced(std::max<int64_t>(taken, 0));
    return taken;
}

int64_t TBufferedStream::InnerSeek(int64_t offset, SeekOrigin origin)
{
    innerPosition_ = inner_.Seek(offset, origin);
    return innerPosition_;
}

// Asked once: from then on every move of the inner stream goes through this
// stream, which keeps count. A stream without positions (a pipe) stays so.
int64_t TBufferedStream::InnerPosition()
{
    if (innerPosition_ == kUnknownPosition) innerPosition_ = inner_.Seek(0, SeekOrigin::Current);
    return innerPosition_;
}

void TBufferedStream::Advanced(int64_t bytes)
{
    if (innerPosition_ >= 0) innerPosition_ += bytes;
}

int64_t TBufferedStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0) return 0;
    ToWriting();
    if (end_ + count > kCapacity) Flush();
    if (count >= kCapacity) return InnerWrite(buffer, count);
    if (buffer_.size() < size_t{kCapacity}) buffer_.resize(kCapacity);
    std::memcpy(buffer_.data() + end_, buffer, static_cast<size_t>(count));
    end_ += count;
    return count;
}

void TBufferedStream::Flush()
{
    if (!writing_ || end_ == 0) return;
    const int64_t pending = std::exchange(end_, 0);
    InnerWrite(buffer_.data(), pending);
}

void TBufferedStream::ToReading()
{
    if (!writing_) return;
    Flush();
    writing_ = false;
}

// The inner stream stands past the bytes read ahead: moving it back to the
// caller's place lets it be written from there.
void TBufferedStream::ToWriting()
{
    if (writing_) return;
    if (next_ != end_) InnerSeek(next_ - end_, SeekOrigin::Current);
    next_ = end_ = 0;
    writing_ = true;
}

int64_t TBufferedStream::Seek(int64_t offset, SeekOrigin origin)
{
    if (writing_) {
        Flush();
        return InnerSeek(offset, origin);
    }
    // Asking the position, or skipping bytes already read ahead, leaves the
    // buffer in place and costs no call of the inner stream.
    const int64_t ahead = end_ - next_;
    if (origin == SeekOrigin::Current && offset >= 0 && offset <= ahead) {
        const int64_t inner = InnerPosition();
        if (inner < 0) return inner;
        next_ += offset;
        return inner - (ahead - offset);
    }
    if (origin == SeekOrigin::Current && offset > ahead && offset - ahead < kCapacity &&
        InnerPosition() >= 0)
        return SkipPastBuffer(offset - ahead);
    if (origin == SeekOrigin::Current) offset -= ahead;
    next_ = end_ = 0;
    return InnerSeek(offset, origin);
}

// A short skip past the bytes read ahead reads on instead of seeking: the
// bytes skipped come with the next buffer anyway, and a seek is a system call.
int64_t TBufferedStream::SkipPastBuffer(int64_t rest)
{
    next_ = end_;
    if (Refill()) {
        next_ = std::min(rest, end_);
        rest -= next_;
    }
    if (rest == 0) return InnerPosition() - (end_ - next_);
    next_ = end_ = 0;
    return InnerSeek(rest, SeekOrigin::Current);
}

int64_t TBufferedStream::Size()
{
    Flush();
    return inner_.Size();
}

}  // namespace draxl
