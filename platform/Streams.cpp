#include "platform/Streams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

// Others may read the file too, but nobody may write it while we read.
int OpenForRead(const std::string& fileName)
{
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EFOpenError(fileName, OsReason(errno));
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

int64_t TFileStream::Write(const void* buffer, int64_t count)
{
    const auto* in = static_cast<const uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const size_t chunk = static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30));
        const ssize_t put = ::write(fd_, in + done, chunk);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) throw EWriteError(OsReason(errno));
        if (put == 0) throw EWriteError(OsReason(ENOSPC));
        done += put;
    }
    return done;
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

}  // namespace draxl
