#include "platform/Streams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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

// Closes a descriptor that could not be set up and reports why.
template <typename Error>
[[noreturn]] void Abandon(int fd, const std::string& fileName, const std::string& reason)
{
    ::close(fd);
    throw Error(fileName, reason);
}

// Takes the advisory lock; someone else holding a conflicting one gets the
// given reason, any other failure the OS's.
template <typename Error>
void Lock(int fd, int operation, const std::string& fileName, const char* busyReason)
{
    if (::flock(fd, operation | LOCK_NB) == 0) return;
    const int error = errno;
    Abandon<Error>(fd, fileName, error == EWOULDBLOCK ? busyReason : OsReason(error));
}

// Others may read the file too, but nobody may write it while we read. The
// open itself does not wait: a FIFO that no one writes to would block it for
// good, where reading it now finds its end at once.
int OpenForRead(const std::string& fileName)
{
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw EFOpenError(fileName, OsReason(errno));
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0)
        Abandon<EFOpenError>(fd, fileName, OsReason(errno));
    // A directory opens for reading but yields no bytes; refuse it here.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        Abandon<EFOpenError>(fd, fileName, OsReason(EISDIR));
    }
    Lock<EFOpenError>(fd, LOCK_SH, fileName, "The file is being written by another process.");
    return fd;
}

int OpenForCreate(const std::string& fileName)
{
    // Truncate only once the lock is ours, so a file another process is
    // reading or writing is never emptied under it.
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw EFCreateError(fileName, OsReason(errno));
    Lock<EFCreateError>(fd, LOCK_EX, fileName, "The file is being used by another process.");
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::ftruncate(fd, 0) != 0) {
        Abandon<EFCreateError>(fd, fileName, OsReason(errno));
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
        if (got <= 0) break;
        done += got;
    }
    return done;
}

int64_t TFileStream::ReadAvailable(void* buffer, int64_t count)
{
    const size_t wanted = static_cast<size_t>(std::clamp<int64_t>(count, 0, 1 << 30));
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, wanted);
        if (got >= 0) return got;
        if (errno != EINTR) return 0;
    }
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

// The file a name stands for, links followed; the name itself while nothing
// is there yet.
std::string ResolvedPath(const std::string& fileName)
{
    char* resolved = ::realpath(fileName.c_str(), nullptr);
    if (resolved == nullptr) return fileName;
    std::string path(resolved);
    std::free(resolved);
    return path;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A new hidden file beside path, with the permissions any new file gets;
// name receives its path. -1 with errno set when none can be made.
int CreateBeside(const std::string& path, std::string& name)
{
    static std::atomic<unsigned> counter{0};
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    // Short enough that the name fits whatever the target's name is.
    const std::string base = path.substr(folder.size()).substr(0, 64);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folder + "." + base + "." + std::to_string(::getpid()) + "-" +
               std::to_string(counter++) + ".tmp";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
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

TFileReplacement::Plan TFileReplacement::MakePlan(const std::string& fileName)
{
    Plan plan;
    plan.target = ResolvedPath(fileName);
    struct stat info {};
    const bool exists = ::stat(plan.target.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) {
        plan.fd = OpenForCreate(fileName);
        return plan;
    }
    // Replacing asks only the folder for permission; the file's own says
    // whether it may be written, as it would for writing it in place.
    if (exists && ::faccessat(AT_FDCWD, plan.target.c_str(), W_OK, AT_EACCESS) != 0)
        throw EFCreateError(fileName, OsReason(errno));
    plan.fd = CreateBeside(plan.target, plan.temporary);
    if (plan.fd < 0) throw EFCreateError(fileName, OsReason(errno));
    if (exists && ::fchmod(plan.fd, info.st_mode & 07777) != 0) {
        const int error = errno;
        ::unlink(plan.temporary.c_str());
        Abandon<EFCreateError>(plan.fd, fileName, OsReason(error));
    }
    return plan;
}

TFileReplacement::TFileReplacement(const std::string& fileName)
    : TFileReplacement(fileName, MakePlan(fileName))
{
}

TFileReplacement::TFileReplacement(const std::string& fileName, Plan plan)
    : TFileStream(plan.fd),
      fileName_(fileName),
      target_(std::move(plan.target)),
      temporary_(std::move(plan.temporary))
{
}

TFileReplacement::~TFileReplacement()
{
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

int64_t TFileReplacement::Write(const void* buffer, int64_t count)
{
    const int error = WriteAll(buffer, count);
    if (error != 0) throw EFCreateError(fileName_, OsReason(error));
    return std::max<int64_t>(count, 0);
}

void TFileReplacement::Commit()
{
    if (temporary_.empty()) return;
    if (::fsync(Descriptor()) != 0 || ::rename(temporary_.c_str(), target_.c_str()) != 0)
        throw EFCreateError(fileName_, OsReason(errno));
    temporary_.clear();
    SyncFolder(target_);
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
