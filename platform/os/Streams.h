// Byte streams: the abstract TStream and its file and memory forms.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace draxl {

enum class SeekOrigin { Beginning, Current, End };

class TStream {
public:
    virtual ~TStream() = default;

    // Reads up to count bytes; returns how many were read (0 at the end).
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // Reads at least one byte and up to count, as many as the stream has at
    // hand without waiting for more; 0 at the end. Streams that never wait
    // read as Read does.
    virtual int64_t ReadAvailable(void* buffer, int64_t count) { return Read(buffer, count); }
    // Writes count bytes; returns how many were taken. File streams raise
    // EWriteError instead of taking fewer.
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Moves the position and returns the new one. Positions before the start
    // are clamped to 0.
    virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;

    int64_t Position() { return Seek(0, SeekOrigin::Current); }
    void SetPosition(int64_t position) { Seek(position, SeekOrigin::Beginning); }
    virtual int64_t Size();
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(data_.size()); }

    const std::vector<uint8_t>& Bytes() const { return data_; }
    void Clear();

private:
    std::vector<uint8_t> data_;
    int64_t position_ = 0;
};

class TFileStream : public TStream {
public:
    enum class Mode {
        OpenReadDenyWrite,  // read; others may read the file but not write it
        Create,             // create or truncate, then write
    };

    // Raises EFOpenError or EFCreateError naming the file and the OS reason.
    TFileStream(const std::string& fileName, Mode mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t ReadAvailable(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    int64_t Size() override;

    // What reading met, for a caller that explains a failure in its own
    // words: whether a read found the end of the file, and the OS error of a
    // read that failed (0 when none did; such a read gives what it had, as at
    // the end). Reads may come from any thread.
    bool EndReached() const { return endReached_; }
    int ReadError() const { return readError_; }

protected:
    explicit TFileStream(int fd) : fd_(fd) {}
    int Descriptor() const { return fd_; }
    // Writes everything; the OS error number when that fails, else 0.
    int WriteAll(const void* buffer, int64_t count);

private:
    // A read that gave nothing: the end, or an error worth keeping.
    void NoteEmptyRead(int64_t got);

    int fd_ = -1;
    std::atomic<bool> endReached_{false};
    std::atomic<int> readError_{0};
};

// Writes a file as a whole, so that a failure half way never leaves a stub:
// the bytes go to a new file in the target's folder, and Commit flushes it to
// disk and puts it in the target's place in one step. The new file has no
// name until then where the file system allows it, so nothing is left behind
// whatever ends the process; elsewhere it has a hidden name, removed on
// failure and on any signal that ends the process (but SIGKILL). The new file
// gets the target's permissions, owner and group, and its extended attributes
// and ACLs (as far as we may give them), or those of any new file. A target
// that is a link is written at the link's target, so the link stays; another
// name of the target (a hard link) keeps the old content. Until Commit the
// target is untouched. A target the caller may not write (a read-only file)
// is refused as writing it in place would be. A target that exists and is no
// regular file (a device, a FIFO), or that is reached through a process's
// open descriptor (/dev/stdout, /dev/fd/N, /proc/self/fd/N), is written
// directly, as the Create mode does; a FIFO that nobody reads is refused at
// once. Every error is an EFCreateError naming the target and the OS reason.
class TFileReplacement : public TFileStream {
public:
    // Named takes the form that file systems without unnamed files get, so
    // that it can be tried anywhere.
    enum class NewFile { UnnamedWherePossible, Named };

    explicit TFileReplacement(const std::string& fileName,
                              NewFile newFile = NewFile::UnnamedWherePossible);
    ~TFileReplacement() override;

    int64_t Write(const void* buffer, int64_t count) override;
    void Commit();

private:
    enum class Form { Direct, Unnamed, Named };
    struct Plan {
        std::string target;
        std::string temporary;
        int fd = -1;
        Form form = Form::Direct;
        int pending = -1;
    };
    static Plan MakePlan(const std::string& fileName, NewFile newFile);
    TFileReplacement(const std::string& fileName, Plan plan);
    void LinkIntoPlace();

    std::string fileName_;   // as the caller named it, for errors
    std::string target_;     // the file replaced, links followed
    std::string temporary_;  // the new file's name while it has one
    Form form_;
    int pending_;  // the slot that removes temporary_ on a signal, or -1
    bool committed_ = false;
};

// Passes another stream's bytes through a buffer, so that the many small
// reads and writes of a file's chunk headers and checksums cost no system
// call each. Reading fills the buffer with what the inner stream has at hand,
// so a pipe is never waited on for more than the caller asks; writing passes
// the buffer on when it is full and on Flush, which the caller must call
// before it relies on the bytes being written (errors of the inner stream
// surface there or at a later Write). Bytes not flushed are dropped on
// destruction. Asking the position or skipping bytes already read ahead keeps
// the buffer and costs no call of the inner stream, whose position is asked
// once and then counted (nothing else may move it meanwhile); any other seek
// goes to the inner stream and empties it.
class TBufferedStream : public TStream {
public:
    explicit TBufferedStream(TStream& inner) : inner_(inner) {}
    ~TBufferedStream() override = default;
    TBufferedStream(const TBufferedStream&) = delete;
    TBufferedStream& operator=(const TBufferedStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    int64_t Size() override;
    void Flush();

private:
    static constexpr int64_t kCapacity = 64 * 1024;

    static constexpr int64_t kUnknownPosition = INT64_MIN;

    bool Refill();
    void ToReading();
    void ToWriting();
    // The inner stream's calls, keeping its position known.
    int64_t InnerRead(void* buffer, int64_t count);
    int64_t InnerWrite(const void* buffer, int64_t count);
    int64_t InnerSeek(int64_t offset, SeekOrigin origin);
    int64_t InnerPosition();
    void Advanced(int64_t bytes);
    int64_t SkipPastBuffer(int64_t rest);

    TStream& inner_;
    std::vector<uint8_t> buffer_;
    int64_t next_ = 0;  // reading: the next unread byte of the buffer
    int64_t end_ = 0;   // reading: the end of the bytes read ahead; writing: of those pending
    bool writing_ = false;
    int64_t innerPosition_ = kUnknownPosition;  // negative: the inner stream has none
};

}  // namespace draxl
