// Error classes of the platform layer. Every error the system raises derives
// from Exception, so a caller that wants to catch everything catches that.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace draxl {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const noexcept { return message_; }

private:
    std::string message_;
};

// "30064246785 bytes (28.0 GiB)": exact, and readable at a glance.
std::string DescribeBytes(uint64_t bytes);

// A memory request the system could not satisfy; where the size asked for is
// known the message names it, so that the user can see what was too much.
class EOutOfMemory : public Exception {
public:
    EOutOfMemory() : Exception("Out of memory") {}
    explicit EOutOfMemory(uint64_t bytesAsked);
};

// A checked downcast that found an object of another class.
class EInvalidCast : public Exception {
public:
    EInvalidCast() : Exception("Invalid class typecast") {}
};

// An assignment between two classes that cannot take each other's content.
class EConvertError : public Exception {
public:
    EConvertError(const std::string& sourceClass, const std::string& destClass);
};

class EStreamError : public Exception {
public:
    using Exception::Exception;
};

// A file that could not be opened or created: the file as the caller named
// it, and the OS error number behind the reason where there is one (else 0),
// for callers that explain the failure in their own words.
class EFileError : public EStreamError {
public:
    const std::string& FileName() const noexcept { return fileName_; }
    int OsError() const noexcept { return osError_; }

protected:
    EFileError(const std::string& message, const std::string& fileName, int osError)
        : EStreamError(message), fileName_(fileName), osError_(osError)
    {
    }

private:
    std::string fileName_;
    int osError_;
};

class EFOpenError : public EFileError {
public:
    EFOpenError(const std::string& fileName, const std::string& reason, int osError = 0);
};

class EFCreateError : public EFileError {
public:
    EFCreateError(const std::string& fileName, const std::string& reason, int osError = 0);
};

// A stream that could not take the bytes offered (disk full, I/O error).
class EWriteError : public EStreamError {
public:
    explicit EWriteError(const std::string& reason);
};

// Runs allocate, turning a memory request it could not have into EOutOfMemory.
template <class Allocate>
decltype(auto) RaisingOutOfMemory(Allocate&& allocate)
{
    try {
        return std::forward<Allocate>(allocate)();
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}

// An uninitialised buffer of bytes; EOutOfMemory naming them when they
// cannot be had.
std::unique_ptr<uint8_t[]> NewBuffer(size_t bytes);

// The same for a request of bytes: the error names them.
template <class Allocate>
decltype(auto) RaisingOutOfMemory(uint64_t bytes, Allocate&& allocate)
{
    try {
        return std::forward<Allocate>(allocate)();
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(bytes);
    }
}

// Memory for large buffers: zero-filled and, for big sizes, handed out lazily
// by the OS. Raises EOutOfMemory instead of returning null.
void* AllocZeroed(size_t bytes);

// Zeroes memory of such a buffer at no more cost than a fresh allocation:
// large spans hand their pages back to the OS, which supplies zero pages
// again when they are next touched; small ones are cleared in place.
void ZeroLazily(void* block, size_t bytes);

}  // namespace draxl
