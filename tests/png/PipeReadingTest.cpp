// Reading from streams that cannot tell their size or seek (pipes and FIFOs),
// and opening files that are not regular ones or may not be read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/ImageHelpers.h"
#include "support/Unprivileged.h"

namespace draxl::test {
namespace {

namespace fs = std::filesystem;

// Hands out its bytes like a pipe: no size, no position, no seeking.
class PipeStream : public TStream {
public:
    explicit PipeStream(Bytes bytes) : bytes_(std::move(bytes)) {}

    int64_t Read(void* buffer, int64_t count) override
    {
        const int64_t taken = std::min<int64_t>(count, int64_t(bytes_.size()) - at_);
        std::memcpy(buffer, bytes_.data() + at_, static_cast<size_t>(std::max<int64_t>(taken, 0)));
        at_ += std::max<int64_t>(taken, 0);
        return std::max<int64_t>(taken, 0);
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t, SeekOrigin) override { return -1; }

private:
    Bytes bytes_;
    int64_t at_ = 0;
};

const Bytes kRows = {0, 10, 20, 30, 0, 40, 50, 60};  // 1x2 RGB, filter None

// Chunks the reader skips (cHRM, a second IDAT run) and a long one it keeps.
Bytes FileWithSkippedAndLongChunks()
{
    const Bytes idat = ZlibCompress(kRows);
    return PngBuilder()
        .Signature()
        .Ihdr(1, 2, 8, 2)
        .Chunk("cHRM", Bytes(32, 7))
        .Chunk("IDAT", idat)
        .Chunk("prVt", Bytes(300000, 0x5A))
        .Chunk("IDAT", idat)
        .Iend()
        .Data();
}

void ExpectRowsAndChunks(const TPNGObject& image)
{
    EXPECT_EQ(ChunkTypes(image), (std::vector<std::string>{"IHDR", "IDAT", "prVt", "IEND"}));
    EXPECT_EQ(image.ChunkList().Items(2)->BodySize(), 300000);
    EXPECT_EQ(Bytes(image.ImageRow(1), image.ImageRow(1) + 3), (Bytes{60, 50, 40}));
}

TEST(PipeReading, StreamWithoutSizeOrPositionReadsLikeAFile)
{
    PipeStream pipe(FileWithSkippedAndLongChunks());
    TPNGObject image;
    image.ReadFromStream(pipe);
    ExpectRowsAndChunks(image);
}

// A length far beyond what the pipe holds fails like a cut-off chunk, and
// the body holds no more than what came.
TEST(PipeReading, LyingLengthCostsOnlyWhatTheStreamHolds)
{
    PipeStream pipe(PngBuilder()
                        .Signature()
                        .Ihdr(1, 2, 8, 2)
                        .Raw(BigEndian32(0x7FFFFFF0u))
                        .Raw({'p', 'r', 'V', 't'})
                        .Raw(Bytes(100, 1))
                        .Data());
    TPNGObject image;
    EXPECT_THROW(image.ReadFromStream(pipe), EPngInvalidCRC);
    ASSERT_EQ(ChunkTypes(image), (std::vector<std::string>{"IHDR", "prVt"}));
    EXPECT_LE(image.ChunkList().Items(1)->BodySize(), 100);
}

class FifoReading : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("draxl-fifo-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        fifo_ = (dir_ / "image.png").string();
        ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0) << std::strerror(errno);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    std::string fifo_;
};

TEST_F(FifoReading, ReadsWhatTheWriterSendsAsItArrives)
{
    // A reading end held open lets the writer open its end without waiting,
    // so the bytes arrive whenever the image reader opens the FIFO.
    const int keeper = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(keeper, 0) << std::strerror(errno);
    const int writing = ::open(fifo_.c_str(), O_WRONLY);
    ASSERT_GE(writing, 0) << std::strerror(errno);
    const Bytes file = FileWithSkippedAndLongChunks();
    std::thread writer([&] {
        for (size_t at = 0; at < file.size(); at += 4096) {
            const size_t piece = std::min<size_t>(4096, file.size() - at);
            EXPECT_EQ(::write(writing, file.data() + at, piece), ssize_t(piece));
        }
        ::close(writing);
    });
    TPNGObject image;
    EXPECT_NO_THROW(image.ReadFromFile(fifo_));
    writer.join();
    ::close(keeper);
    ExpectRowsAndChunks(image);
}

// Without a writer the FIFO is at its end at once, instead of blocking the
// open for good. If it did block, the guard opens the writing side after a
// while so the test ends, and fails.
TEST_F(FifoReading, WithoutAWriterEndsAtOnce)
{
    std::atomic<bool> done = false;
    std::atomic<bool> guardFired = false;
    std::thread guard([&] {
        for (int i = 0; i < 100 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (done) return;
        guardFired = true;
        std::ofstream unblock(fifo_, std::ios::binary);
    });
    TPNGObject image;
    EXPECT_THROW(image.ReadFromFile(fifo_), EPNGInvalidFileHeader);
    done = true;
    guard.join();
    EXPECT_FALSE(guardFired) << "opening the FIFO blocked";
    EXPECT_TRUE(image.IsEmpty());
}

TEST_F(FifoReading, DirectoryIsRefusedNamingTheReason)
{
    TPNGObject image;
    try {
        image.ReadFromFile(dir_.string());
        FAIL() << "a directory was read";
    } catch (const EFOpenError& error) {
        EXPECT_EQ(error.Message(),
                  "Cannot open file \"" + dir_.string() + "\". " + std::strerror(EISDIR));
    }
}

TEST_F(FifoReading, FileWithoutReadPermissionIsRefusedNamingTheReason)
{
    const std::string path = (dir_ / "locked.png").string();
    std::ofstream(path, std::ios::binary) << "\x89PNG";
    fs::permissions(path, fs::perms::owner_write);
    const std::optional<std::string> error = ErrorWithoutPrivileges([&] {
        TPNGObject image;
        image.ReadFromFile(path);
    });
    EXPECT_EQ(error, "Cannot open file \"" + path + "\". " + std::strerror(EACCES));
}

// Endless zeros are no signature: reading ends after the first 8 bytes.
TEST(EndlessDevice, FailsOnItsFirstBytes)
{
    if (!fs::exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero on this system";
    TPNGObject image;
    EXPECT_THROW(image.ReadFromFile("/dev/zero"), EPNGInvalidFileHeader);
    EXPECT_TRUE(image.IsEmpty());
}

}  // namespace
}  // namespace draxl::test
