/*
 * Exercises the stream classes: TStream's own Size, the rules of the in-memory stream for reads,
 * writes and seeks, TFileStream's open modes with their error texts and the locking between
 * readers and writers, TFileReplacement, which writes a new file and puts it in place of the
 * target only on Commit, and TBufferedStream's read-ahead and write buffering over an inner
 * stream. File cases share a fixture that makes one folder per process and test under the
 * temporary directory and removes it afterwards, and replacement cases list that folder to show
 * that no new file is left behind. Some cases fork, drop privileges or lower limits through the
 * support helpers, and they skip where the system lacks a device or attribute support.
 */
#include "platform/os/Streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/Exception.h"
#include "support/FileSizeLimit.h"
#include "support/Sanitizers.h"
#include "support/Unprivileged.h"

namespace draxl {
namespace {

namespace fs = std::filesystem;

// Copies each char of the text into a byte vector; used both to fill streams and to build expected
// contents.
std::vector<uint8_t> Bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

// Sizes the string to the stream's size and rewinds to zero before reading, because a stream left
// at its end would give nothing. It then shrinks the string to the count actually read, so a short
// read leaves no trailing NULs.
std::string ReadAll(TStream& stream)
{
    std::string text(static_cast<size_t>(stream.Size()), '\0');
    stream.SetPosition(0);
    text.resize(static_cast<size_t>(stream.Read(text.data(), stream.Size())));
    return text;
}

// A stream that relies on TStream's own Size.
class PlainStream : public TStream {
public:
    // Every Read, Write and Seek is forwarded to the inner memory stream, but Size is not
    // overridden, so calls to Size reach the base class version.
    explicit PlainStream(std::vector<uint8_t> bytes) : inner_(std::move(bytes)) {}
    int64_t Read(void* buffer, int64_t count) override { return inner_.Read(buffer, count); }
    int64_t Write(const void* buffer, int64_t count) override
    {
        return inner_.Write(buffer, count);
    }
    int64_t Seek(int64_t offset, SeekOrigin origin) override { return inner_.Seek(offset, origin); }

private:
    // Owned by the wrapper and reached only through the three forwarding methods.
    TMemoryStream inner_;
};

// Size on a stream that only has Seek must hand the position back: it is set to 2, Size reports 6,
// and Position is 2 again afterwards.
TEST(TStream, SizeFromSeeksKeepsThePosition)
{
    PlainStream stream(Bytes("abcdef"));
    stream.SetPosition(2);
    EXPECT_EQ(stream.Size(), 6);
    EXPECT_EQ(stream.Position(), 2);
}

// Reads are clamped to what is left: of "hello", 3 bytes and then a request for 8 from position 3
// gives 2. At the end a read gives 0, and a negative count also gives 0 rather than throwing. The
// zeroed 8-byte buffer keeps the five bytes NUL-terminated for EXPECT_STREQ.
TEST(TMemoryStream, ReadsUpToTheEndAndReportsTheCount)
{
    TMemoryStream stream(Bytes("hello"));
    char buffer[8] = {};
    EXPECT_EQ(stream.Read(buffer, 3), 3);
    EXPECT_EQ(stream.Read(buffer + 3, 8), 2);
    EXPECT_STREQ(buffer, "hello");
    EXPECT_EQ(stream.Read(buffer, 1), 0);
    EXPECT_EQ(stream.Read(buffer, -4), 0);
}

// Writing at 4 overwrites "ef" with "XY" and appends "Z", so the size grows from 6 to 7 and the
// position follows the last written byte.
TEST(TMemoryStream, WriteOverwritesAndGrows)
{
    TMemoryStream stream(Bytes("abcdef"));
    stream.SetPosition(4);
    EXPECT_EQ(stream.Write("XYZ", 3), 3);
    EXPECT_EQ(stream.Position(), 7);
    EXPECT_EQ(stream.Bytes(), Bytes("abcdXYZ"));
}

// Seeking 3 past the end of two bytes gives position 5 without a change in size; the write then
// fills positions 2 to 4 with zeros and puts 'z' at 5.
TEST(TMemoryStream, WriteBeyondTheEndZeroFillsTheGap)
{
    TMemoryStream stream(Bytes("ab"));
    EXPECT_EQ(stream.Seek(3, SeekOrigin::End), 5);
    EXPECT_EQ(stream.Size(), 2);  // a seek alone does not grow the stream
    stream.Write("z", 1);
    EXPECT_EQ(stream.Bytes(), (std::vector<uint8_t>{'a', 'b', 0, 0, 0, 'z'}));
}

// Any target below zero clamps to 0 from every origin, including INT64_MIN added to 5. INT64_MAX
// is accepted as a position: reading there gives 0, and a write there, whose end would lie beyond
// what int64_t holds, is expected to raise EWriteError.
TEST(TMemoryStream, SeeksFromEachOriginClampAtTheStart)
{
    TMemoryStream stream(Bytes("0123456789"));
    EXPECT_EQ(stream.Seek(4, SeekOrigin::Beginning), 4);
    EXPECT_EQ(stream.Seek(3, SeekOrigin::Current), 7);
    EXPECT_EQ(stream.Seek(-2, SeekOrigin::End), 8);
    EXPECT_EQ(stream.Seek(-100, SeekOrigin::Current), 0);
    EXPECT_EQ(stream.Seek(-100, SeekOrigin::End), 0);
    EXPECT_EQ(stream.Seek(-1, SeekOrigin::Beginning), 0);
    stream.SetPosition(5);
    EXPECT_EQ(stream.Seek(INT64_MIN, SeekOrigin::Current), 0);
    char c = 0;
    EXPECT_EQ(stream.Seek(INT64_MAX, SeekOrigin::Current), INT64_MAX);
    EXPECT_EQ(stream.Read(&c, 1), 0);
    EXPECT_THROW(stream.Write("x", 1), EWriteError);
}

// Clear drops the bytes and also resets a position that was inside them back to 0.
TEST(TMemoryStream, ClearEmptiesAndRewinds)
{
    TMemoryStream stream(Bytes("abc"));
    stream.SetPosition(2);
    stream.Clear();
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(stream.Position(), 0);
}

// Gives each case its own folder, named from the process id and the test name, so concurrent runs
// of the binary and different cases never share files.
class TFileStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder is made fresh here, and TearDown removes it with everything a case left in
        // it.
        dir_ = fs::temp_directory_path() /
               ("draxl-streams-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

    // The temporary ofstream closes at the end of its statement, so the file is complete on disk
    // before its path is returned.
    std::string MakeFile(const std::string& name, const std::string& content) const
    {
        std::ofstream(PathOf(name), std::ios::binary) << content;
        return PathOf(name);
    }

    // Reads raw bytes with the standard library, so content checks do not depend on the stream
    // classes under test.
    static std::string FileContent(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path dir_;
};

// The writer lives in its own block so that its destructor closes it before the reader opens: a
// writer and a reader refuse each other, as AWriterExcludesReaders shows.
TEST_F(TFileStreamTest, CreateWritesAndReadBackGivesTheBytes)
{
    const std::string path = PathOf("out.bin");
    {
        TFileStream out(path, TFileStream::Mode::Create);
        EXPECT_EQ(out.Write("draxl", 5), 5);
        EXPECT_EQ(out.Size(), 5);
    }
    TFileStream in(path, TFileStream::Mode::OpenReadDenyWrite);
    EXPECT_EQ(ReadAll(in), "draxl");
}

// The old content is longer than "new", so any leftover tail would show if Create did not
// truncate.
TEST_F(TFileStreamTest, CreateTruncatesAnExistingFile)
{
    const std::string path = MakeFile("old.bin", "a much longer old content");
    {
        TFileStream out(path, TFileStream::Mode::Create);
        out.Write("new", 3);
    }
    EXPECT_EQ(FileContent(path), "new");
}

// From the end of ten bytes, -3 gives 7, and a read of 8 returns only the 3 left, "789". Seeks
// that would go before the start clamp to 0, as in the memory stream.
TEST_F(TFileStreamTest, SeekAndShortReadAtTheEnd)
{
    TFileStream in(MakeFile("data.bin", "0123456789"), TFileStream::Mode::OpenReadDenyWrite);
    EXPECT_EQ(in.Size(), 10);
    EXPECT_EQ(in.Seek(3, SeekOrigin::Beginning), 3);
    EXPECT_EQ(in.Seek(2, SeekOrigin::Current), 5);
    EXPECT_EQ(in.Seek(-3, SeekOrigin::End), 7);
    char buffer[8] = {};
    EXPECT_EQ(in.Read(buffer, 8), 3);
    EXPECT_STREQ(buffer, "789");
    EXPECT_EQ(in.Read(buffer, 8), 0);
    EXPECT_EQ(in.Seek(-50, SeekOrigin::Current), 0);
    EXPECT_EQ(in.Seek(-50, SeekOrigin::End), 0);
    EXPECT_EQ(in.Seek(-1, SeekOrigin::Beginning), 0);
    EXPECT_EQ(in.Position(), 0);
}

// Both texts are "Cannot open/create file", the quoted path, then strerror of the errno: ENOENT
// for a missing file and for a missing folder. A directory is refused in both modes, each with its
// own exception type.
TEST_F(TFileStreamTest, OpenErrorsNameTheFileAndTheReason)
{
    const std::string missing = PathOf("missing.png");
    try {
        TFileStream in(missing, TFileStream::Mode::OpenReadDenyWrite);
        FAIL() << "opened a missing file";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Cannot open file \"" + missing + "\". " + std::strerror(ENOENT));
    }
    const std::string noFolder = PathOf("no/such/folder/out.png");
    try {
        TFileStream out(noFolder, TFileStream::Mode::Create);
        FAIL() << "created a file in a missing folder";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Cannot create file \"" + noFolder + "\". " + std::strerror(ENOENT));
    }
    EXPECT_THROW(TFileStream(dir_.string(), TFileStream::Mode::OpenReadDenyWrite), EFOpenError);
    EXPECT_THROW(TFileStream(dir_.string(), TFileStream::Mode::Create), EFCreateError);
}

// Two OpenReadDenyWrite streams coexist, while Create is refused; only the path is checked in the
// message, since the reason text is not pinned here.
TEST_F(TFileStreamTest, ReadersShareButExcludeAWriter)
{
    const std::string path = MakeFile("shared.bin", "content");
    TFileStream first(path, TFileStream::Mode::OpenReadDenyWrite);
    TFileStream second(path, TFileStream::Mode::OpenReadDenyWrite);
    try {
        TFileStream writer(path, TFileStream::Mode::Create);
        FAIL() << "created a file that is being read";
    } catch (const EFCreateError& e) {
        EXPECT_NE(e.Message().find(path), std::string::npos);
    }
    EXPECT_EQ(FileContent(path), "content");  // the refused writer did not truncate it
}

// While a Create stream is open, a reader is refused with a fixed reason instead of strerror text,
// and a second Create is refused as well.
TEST_F(TFileStreamTest, AWriterExcludesReaders)
{
    const std::string path = PathOf("busy.bin");
    TFileStream writer(path, TFileStream::Mode::Create);
    try {
        TFileStream reader(path, TFileStream::Mode::OpenReadDenyWrite);
        FAIL() << "opened a file that is being written";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Cannot open file \"" + path +
                                   "\". The file is being written by another process.");
    }
    EXPECT_THROW(TFileStream(path, TFileStream::Mode::Create), EFCreateError);
}

// Devices are shared by nature: two programs writing /dev/null at once (or
// two tests writing /dev/full) must not refuse each other.
TEST_F(TFileStreamTest, DevicesAreNotLocked)
{
    // All three streams are open at the same time, so any lock would make the second writer or the
    // reader throw.
    TFileStream first("/dev/null", TFileStream::Mode::Create);
    TFileStream second("/dev/null", TFileStream::Mode::Create);
    TFileStream reader("/dev/null", TFileStream::Mode::OpenReadDenyWrite);
    first.Write("x", 1);
    second.Write("y", 1);
}

// /dev/full fails every write with ENOSPC; TFileStream reports it as EWriteError with "Stream
// write error. " and the strerror text, whereas TFileReplacement reports the same failure as
// EFCreateError.
TEST_F(TFileStreamTest, AFullDeviceRaisesAWriteError)
{
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    TFileStream out("/dev/full", TFileStream::Mode::Create);
    try {
        out.Write("x", 1);
        FAIL() << "a write to a full device succeeded";
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message(), std::string("Stream write error. ") + std::strerror(ENOSPC));
    }
}

// Files written through a replacement: each case's folder must end with the
// target alone, never a leftover new file.
class TFileReplacementTest : public TFileStreamTest {
protected:
    // Sorted, so comparisons with expected vectors do not depend on the order the directory
    // returns.
    std::vector<std::string> FolderEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Masks to the permission bits alone, so the file type takes no part in the comparison.
    static fs::perms Permissions(const std::string& path)
    {
        return fs::status(path).permissions() & fs::perms::mask;
    }
};

// The target is first given owner read-write and group read. A replacement destroyed without
// Commit leaves the old content and no extra entry; a committed one brings the new content with
// the same permissions.
TEST_F(TFileReplacementTest, TargetChangesOnlyWhenCommitted)
{
    const std::string path = MakeFile("image.png", "old content");
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    {
        TFileReplacement abandoned(path);
        abandoned.Write("new", 3);
        EXPECT_EQ(FileContent(path), "old content");
    }
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"image.png"});
    {
        TFileReplacement replacement(path);
        replacement.Write("new", 3);
        replacement.Commit();
    }
    EXPECT_EQ(FileContent(path), "new");
    EXPECT_EQ(Permissions(path),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"image.png"});
}

// The expected owner rw, group r is what 0666 under umask 027 gives: 0666 & ~0027 = 0640. The
// umask is restored only after the block, so Commit runs under 027. Writing through link.png must
// change fresh.png while link.png stays a symbolic link.
TEST_F(TFileReplacementTest, NewFilesGetTheUsualPermissionsAndLinksStay)
{
    const mode_t previous = ::umask(027);
    {
        TFileReplacement fresh(PathOf("fresh.png"));
        fresh.Commit();
    }
    ::umask(previous);
    EXPECT_EQ(Permissions(PathOf("fresh.png")),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    fs::create_symlink("fresh.png", dir_ / "link.png");
    {
        TFileReplacement throughLink(PathOf("link.png"));
        throughLink.Write("linked", 6);
        throughLink.Commit();
    }
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.png"));
    EXPECT_EQ(FileContent(PathOf("fresh.png")), "linked");
}

// The limit is set after the replacement exists and is in force for the 5000-byte write, which
// must fail with EFBIG reported as EFCreateError naming the target. Afterwards the target keeps
// its old content and is the folder's only entry.
TEST_F(TFileReplacementTest, FailuresNameTheFileAndLeaveItAsItWas)
{
    const std::string path = MakeFile("image.png", "old content");
    try {
        TFileReplacement replacement(path);
        const test::FileSizeLimit limit(1000);
        const std::string big(5000, 'x');
        replacement.Write(big.data(), 5000);
        FAIL() << "a write beyond the limit succeeded";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Cannot create file \"" + path + "\". " + std::strerror(EFBIG));
    }
    EXPECT_EQ(FileContent(path), "old content");
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"image.png"});

    // In a missing folder the failure comes already at construction, with ENOENT.
    const std::string noFolder = PathOf("no/such/folder/out.png");
    try {
        TFileReplacement replacement(noFolder);
        FAIL() << "created a file in a missing folder";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Cannot create file \"" + noFolder + "\". " + std::strerror(ENOENT));
    }
}

// Devices cannot be replaced by a file of ours: they are written directly.
TEST_F(TFileReplacementTest, DevicesAreWrittenDirectly)
{
    // /dev/null must still be a character device after Commit, so it was written and not replaced
    // by a file. For /dev/full the ENOSPC surfaces as EFCreateError, the replacement's own error
    // type.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    {
        TFileReplacement sink("/dev/null");
        EXPECT_EQ(sink.Write("x", 1), 1);
        sink.Commit();
    }
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    TFileReplacement full("/dev/full");
    try {
        full.Write("x", 1);
        FAIL() << "a write to a full device succeeded";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(),
                  std::string("Cannot create file \"/dev/full\". ") + std::strerror(ENOSPC));
    }
}

// Both TFileReplacement and TFileStream in Create mode are tried on a FIFO with no reader; each
// must fail with the same fixed reason.
TEST_F(TFileReplacementTest, AFifoIsWrittenWhenReadAndRefusedAtOnceWhenNot)
{
    const std::string fifo = PathOf("pipe.png");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Nobody reads: the open must fail rather than wait for a reader.
    for (const bool replacing : {true, false}) {
        try {
            if (replacing) {
                TFileReplacement replacement(fifo);
            } else {
                TFileStream stream(fifo, TFileStream::Mode::Create);
            }
            FAIL() << "opened a FIFO that nobody reads";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.Message(),
                      "Cannot create file \"" + fifo + "\". No process is reading from it.");
        }
    }
    // O_NONBLOCK lets this open of the read end return at once instead of waiting for a writer.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    {
        // With a reader present, the bytes go straight through the FIFO: the reader gets all five,
        // and no file appears beside pipe.png.
        TFileReplacement replacement(fifo);
        replacement.Write("piped", 5);
        replacement.Commit();
    }
    char got[8] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 5);
    EXPECT_STREQ(got, "piped");
    ::close(reader);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"pipe.png"});
}

// A chain: link.png points to sub/hop.png, which points to made.png, a relative target resolved in
// sub. None exists, so the replacement must follow both links and create sub/made.png, keeping
// both links.
TEST_F(TFileReplacementTest, LinksWhoseTargetIsMissingCreateIt)
{
    fs::create_directories(dir_ / "sub");
    fs::create_symlink("sub/hop.png", dir_ / "link.png");
    fs::create_symlink("made.png", dir_ / "sub" / "hop.png");
    {
        TFileReplacement replacement(PathOf("link.png"));
        replacement.Write("made", 4);
        replacement.Commit();
    }
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.png"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "sub" / "hop.png"));
    EXPECT_EQ(FileContent(PathOf("sub/made.png")), "made");

    // A link to itself can never resolve and must raise EFCreateError.
    fs::create_symlink("loop.png", dir_ / "loop.png");
    EXPECT_THROW(TFileReplacement(PathOf("loop.png")), EFCreateError);
}

// Needs root to chown the target to 65534:65534; the replacing file must come out with that same
// owner and group.
TEST_F(TFileReplacementTest, TheOwnerAndGroupStay)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    const std::string path = MakeFile("theirs.png", "old");
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    {
        TFileReplacement replacement(path);
        replacement.Write("new", 3);
        replacement.Commit();
    }
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(FileContent(path), "new");
}

// A file's extended attribute, or none.
std::optional<std::string> Attribute(const std::string& path, const char* name)
{
    char value[256];
    const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
    if (size < 0) return std::nullopt;
    return std::string(value, static_cast<size_t>(size));
}

// An access ACL as the kernel takes it: the owner rw-, user 65534 r--, the
// owning group r--, the mask r-- and others nothing.
std::string AccessAcl()
{
    // Each entry is 8 bytes, a 2-byte tag, 2-byte permissions and a 4-byte id copied in host byte
    // order; after the 4-byte version the five entries make 44 bytes.
    const auto entry = [](uint16_t tag, uint16_t permissions, uint32_t id) {
        std::string bytes(8, '\0');
        std::memcpy(bytes.data(), &tag, 2);
        std::memcpy(bytes.data() + 2, &permissions, 2);
        std::memcpy(bytes.data() + 4, &id, 4);
        return bytes;
    };
    constexpr uint32_t kVersion = 2, kNoId = 0xFFFFFFFF;
    return std::string(reinterpret_cast<const char*>(&kVersion), 4) + entry(0x01, 6, kNoId) +
           entry(0x02, 4, 65534) + entry(0x04, 4, kNoId) + entry(0x10, 4, kNoId) +
           entry(0x20, 0, kNoId);
}

// Both forms of the new file: unnamed where the file system allows it, and
// named, as other file systems get it.
class TFileReplacementForms : public TFileReplacementTest,
                              public ::testing::WithParamInterface<bool> {
protected:
    // True picks UnnamedWherePossible and false picks Named; the Bool instantiation runs each case
    // once with each.
    static TFileReplacement::NewFile Form()
    {
        return GetParam() ? TFileReplacement::NewFile::UnnamedWherePossible
                          : TFileReplacement::NewFile::Named;
    }
};

// Covers a target that exists and one that does not. Abandoned replacements leave only image.png;
// committed ones give both files "new", and a second Commit must leave nothing behind.
TEST_P(TFileReplacementForms, ReplacesOrCreatesOnlyOnCommit)
{
    const std::string old = MakeFile("image.png", "old content");
    const std::string fresh = PathOf("fresh.png");
    for (const std::string& path : {old, fresh}) {
        TFileReplacement abandoned(path, Form());
        abandoned.Write("abandoned", 9);
    }
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"image.png"});
    for (const std::string& path : {old, fresh}) {
        TFileReplacement replacement(path, Form());
        replacement.Write("new", 3);
        replacement.Commit();
        replacement.Commit();  // a second commit changes nothing
    }
    EXPECT_EQ(FileContent(old), "new");
    EXPECT_EQ(FileContent(fresh), "new");
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"fresh.png", "image.png"}));
}

// The new file takes the old one's place with its attributes; another name
// of the old file (a hard link) keeps the old content.
TEST_P(TFileReplacementForms, ExtendedAttributesAndAclStayOtherNamesKeepTheOldContent)
{
    // Skips when the folder's file system refuses user attributes. Setting the ACL may fail, which
    // only drops the ACL checks; the stored ACL is read back as the kernel keeps it, for
    // comparison.
    const std::string path = MakeFile("image.png", "old content");
    if (::setxattr(path.c_str(), "user.draxl", "kept", 4, 0) != 0)
        GTEST_SKIP() << "the file system of " << dir_ << " keeps no user attributes ("
                     << std::strerror(errno) << "); set TMPDIR to a folder on one that does";
    const std::string acl = AccessAcl();
    const bool hasAcl =
        ::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    const std::optional<std::string> oldAcl = Attribute(path, "system.posix_acl_access");
    // The hard link shares the old file; since the replacement is a new file, the other name must
    // still show the old content after Commit.
    fs::create_hard_link(path, PathOf("other-name.png"));
    {
        TFileReplacement replacement(path, Form());
        replacement.Write("new", 3);
        replacement.Commit();
    }
    EXPECT_EQ(FileContent(path), "new");
    EXPECT_EQ(Attribute(path, "user.draxl"), "kept");
    if (hasAcl) {
        EXPECT_EQ(Attribute(path, "system.posix_acl_access"), oldAcl);
        EXPECT_EQ(Permissions(path),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
    EXPECT_EQ(FileContent(PathOf("other-name.png")), "old content");
    // Reports the case as skipped when no ACL could be set, after the attribute check has passed.
    if (!hasAcl) GTEST_SKIP() << "the attribute was kept; the file system keeps no ACLs";
}

// An attribute the new file may not take (file capabilities need privileges)
// is left out; the rest is copied and the file replaced all the same.
TEST_F(TFileReplacementTest, AttributesThatAreRefusedAreLeftOut)
{
    // Needs root to set the capability attribute and chown. The folder is opened to everyone so
    // that the unprivileged save can create its new file there.
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file capabilities";
    const std::string path = MakeFile("image.png", "old content");
    // Version 2 capabilities: CAP_NET_RAW (13) permitted and effective.
    const uint32_t capabilities[5] = {0x02000001, 1u << 13, 0, 0, 0};
    if (::setxattr(path.c_str(), "user.draxl", "kept", 4, 0) != 0 ||
        ::setxattr(path.c_str(), "security.capability", capabilities, sizeof capabilities, 0) != 0)
        GTEST_SKIP() << "the file system of " << dir_ << " keeps no such attributes";
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    // chown drops file capabilities: they go on after it.
    ASSERT_EQ(::setxattr(path.c_str(), "security.capability", capabilities, sizeof capabilities, 0),
              0);
    ::chmod(dir_.c_str(), 0777);
    // The save runs through test::ErrorWithoutPrivileges and must report no error; afterwards the
    // user attribute is copied and the capability is absent.
    const std::optional<std::string> error = test::ErrorWithoutPrivileges([&] {
        TFileReplacement replacement(path);
        replacement.Write("new", 3);
        replacement.Commit();
    });
    EXPECT_EQ(error, std::nullopt);
    EXPECT_EQ(FileContent(path), "new");
    EXPECT_EQ(Attribute(path, "user.draxl"), "kept");
    EXPECT_EQ(Attribute(path, "security.capability"), std::nullopt);
}

// /dev/fd/N and its kin name whatever a descriptor has open; the link's text
// is no path for a pipe ("pipe:[N]"), so such outputs are written directly.
TEST_F(TFileReplacementTest, OutputsThroughADescriptorAreWrittenDirectly)
{
    // Three names reach the pipe's write end: /dev/fd/N, /proc/self/fd/N and a symlink to
    // /dev/fd/N. For each, the five bytes must come out of the read end.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const std::string ownFile = MakeFile("own.png", "old content");
    const int fileEnd = ::open(ownFile.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fileEnd, 0);
    fs::create_symlink("/dev/fd/" + std::to_string(pipeEnds[1]), dir_ / "link.png");
    for (const std::string& name :
         {"/dev/fd/" + std::to_string(pipeEnds[1]), "/proc/self/fd/" + std::to_string(pipeEnds[1]),
          PathOf("link.png")}) {
        {
            TFileReplacement replacement(name);
            replacement.Write("piped", 5);
            replacement.Commit();
        }
        char got[8] = {};
        EXPECT_EQ(::read(pipeEnds[0], got, sizeof got), 5) << name;
        EXPECT_STREQ(got, "piped") << name;
    }
    {
        // fileEnd was opened without O_TRUNC, so a plain write of "new" would leave "new content";
        // expecting "new" means the whole content is replaced, with no extra folder entry.
        TFileReplacement replacement("/dev/fd/" + std::to_string(fileEnd));
        replacement.Write("new", 3);
        replacement.Commit();
    }
    EXPECT_EQ(FileContent(ownFile), "new");
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"link.png", "own.png"}));
    for (const int fd : {pipeEnds[0], pipeEnds[1], fileEnd}) ::close(fd);
}

// name becomes the case's suffix through the name generator, unnamed chooses the form of the new
// file, and signal is what the parent sends the child.
struct Interruption {
    const char* name;
    bool unnamed;
    int signal;
};

class TFileReplacementInterrupted : public TFileReplacementTest,
                                    public ::testing::WithParamInterface<Interruption> {};

// A process ended half way through a save leaves the folder as it was.
TEST_P(TFileReplacementInterrupted, LeavesOnlyTheOldFile)
{
    // The child drops the ignore disposition, saves 1 MiB into a replacement, reports readiness
    // and pauses; the parent then sends the signal and checks the folder.
    const auto [name, unnamed, signal] = GetParam();
    if (signal == SIGSEGV && test::kUnderAddressSanitizer)
        GTEST_SKIP() << "AddressSanitizer takes the segmentation fault itself";
    const std::string path = MakeFile("image.png", "old content");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The signal ends the child as it ends a program (whatever this test
        // program ignores), without a core dump where it would write one.
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            std::signal(signal, SIG_DFL);
        ::prctl(PR_SET_DUMPABLE, 0);
        TFileReplacement replacement(path, unnamed ? TFileReplacement::NewFile::UnnamedWherePossible
                                                   : TFileReplacement::NewFile::Named);
        // A full mebibyte means the new file holds real data at the moment of the signal.
        const std::string part(1 << 20, 'x');
        replacement.Write(part.data(), static_cast<int64_t>(part.size()));
        // A program may save the handler and set it again: signal() drops
        // its one-shot flag, and the signal must still end the process.
        std::signal(signal, std::signal(signal, SIG_IGN));
        // The comparison's result is cast away; if the byte never arrives, the parent's read fails
        // instead.
        static_cast<void>(::write(ready[1], "!", 1) == 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    // The parent closed its copy of the write end, so if the child dies before writing, this read
    // returns 0 instead of blocking.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the child did not start saving";
    ::close(ready[0]);
    ::kill(child, signal);
    // A child the signal does not end within ten seconds fails the case.
    int status = 0;
    pid_t ended = 0;
    // WNOHANG keeps it polling: waitpid gives 0 while the child runs, and 1000 rounds of 10 ms
    // make the ten seconds.
    for (int wait = 0; wait < 1000 && (ended = ::waitpid(child, &status, WNOHANG)) == 0; ++wait)
        ::usleep(10000);
    // On timeout the child is killed and reaped, so it does not outlive the case.
    if (ended != child) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the signal did not end the process";
    }
    // The child must have ended by exactly the signal sent, not by exiting or by some other
    // signal.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"image.png"});
    EXPECT_EQ(FileContent(path), "old content");
}

// Bool() yields false then true, so the suffixes /0 and /1 are the named and unnamed forms.
INSTANTIATE_TEST_SUITE_P(Forms, TFileReplacementForms, ::testing::Bool());

// A named new file cannot outlive SIGKILL; that is what the unnamed form is
// for. Every other signal that ends the process removes it.
INSTANTIATE_TEST_SUITE_P(Signals, TFileReplacementInterrupted,
                         ::testing::Values(Interruption{"UnnamedKilled", true, SIGKILL},
                                           Interruption{"UnnamedTerminated", true, SIGTERM},
                                           Interruption{"NamedInterrupted", false, SIGINT},
                                           Interruption{"NamedTerminated", false, SIGTERM},
                                           Interruption{"NamedHungUp", false, SIGHUP},
                                           Interruption{"NamedQuit", false, SIGQUIT},
                                           Interruption{"NamedUser1", false, SIGUSR1},
                                           Interruption{"NamedUser2", false, SIGUSR2},
                                           Interruption{"NamedAlarm", false, SIGALRM},
                                           Interruption{"NamedVirtualAlarm", false, SIGVTALRM},
                                           Interruption{"NamedProfilingTimer", false, SIGPROF},
                                           Interruption{"NamedCpuLimit", false, SIGXCPU},
                                           Interruption{"NamedFileSizeLimit", false, SIGXFSZ},
                                           Interruption{"NamedPollable", false, SIGIO},
                                           Interruption{"NamedPowerFailure", false, SIGPWR},
                                           Interruption{"NamedBadSystemCall", false, SIGSYS},
                                           Interruption{"NamedBrokenPipe", false, SIGPIPE},
                                           Interruption{"NamedAborted", false, SIGABRT},
                                           Interruption{"NamedSegmentationFault", false, SIGSEGV},
                                           Interruption{"NamedRealTime", false, SIGRTMIN + 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- TBufferedStream -------------------------------------------------------------

std::vector<uint8_t> Counting(size_t size)
{
    // Each byte is i*7 + i/256 truncated to 8 bits: i=1 gives 7, i=37 gives 259, kept as 3, and
    // i=256 gives 1793, kept as 1. Each 256-byte block is shifted by one from the last, so reading
    // from an offset wrong by 256 still shows.
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
    return bytes;
}

// Hands out at most a few bytes per call, as a pipe does when its writer is
// slow; counts the calls that would wait for the whole count.
class TricklingStream : public TStream {
public:
    // Read counts calls that would wait for the whole count; ReadAvailable returns at most five
    // bytes. Write takes nothing and Seek returns -1, as for an unseekable pipe.
    explicit TricklingStream(std::vector<uint8_t> bytes) : inner_(std::move(bytes)) {}
    int64_t Read(void* buffer, int64_t count) override
    {
        ++waitingReads;
        return inner_.Read(buffer, count);
    }
    int64_t ReadAvailable(void* buffer, int64_t count) override
    {
        return inner_.Read(buffer, std::min<int64_t>(count, 5));
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t, SeekOrigin) override { return -1; }

    int waitingReads = 0;

private:
    TMemoryStream inner_;
};

// Pieces of every size from one byte to more than the buffer, across its
// edges, read the source's bytes in order, with the position following.
TEST(TBufferedStream, ReadsInPiecesOfAnySizeAsTheSourceHoldsThem)
{
    // The requested pieces total 405096 bytes against 300000, so the last piece returns only 94904
    // and the resize drops the rest; the read after it gives 0.
    const std::vector<uint8_t> source = Counting(300000);
    TMemoryStream inner(source);
    TBufferedStream stream(inner);
    std::vector<uint8_t> read;
    for (int64_t piece : {1, 3, 8, 4000, 65535, 1, 70000, 12, 65536, 200000}) {
        std::vector<uint8_t> part(static_cast<size_t>(piece));
        part.resize(static_cast<size_t>(stream.Read(part.data(), piece)));
        read.insert(read.end(), part.begin(), part.end());
        EXPECT_EQ(stream.Position(), int64_t(read.size()));
    }
    EXPECT_EQ(read, source);
    uint8_t byte = 0;
    EXPECT_EQ(stream.Read(&byte, 1), 0);
}

// Small reads take what the source has at hand, never waiting for a full
// buffer; a pipe's stream reports no position through the buffer either.
TEST(TBufferedStream, SmallReadsTakeWhatThePipeHasAtHand)
{
    // Each 8-byte read must come back whole although the source gives five bytes per call, so at
    // least two ReadAvailable calls serve it; zero waitingReads shows Read was never used.
    TricklingStream pipe(Counting(40));
    TBufferedStream stream(pipe);
    std::vector<uint8_t> read(40);
    for (size_t at = 0; at < read.size(); at += 8) EXPECT_EQ(stream.Read(&read[at], 8), 8);
    EXPECT_EQ(read, Counting(40));
    EXPECT_EQ(pipe.waitingReads, 0);
    // The inner Seek returns -1, and the buffered stream reports that rather than a counted
    // position.
    EXPECT_EQ(stream.Position(), -1);
}

TEST(TBufferedStream, SeeksWithinAndBeyondTheBytesReadAhead)
{
    const std::vector<uint8_t> source = Counting(200000);
    TMemoryStream inner(source);
    TBufferedStream stream(inner);
    uint8_t byte = 0;
    // Checks the position, then reads one byte, so each call advances by one: after byteAt(0),
    // +100 gives 101; after byteAt(101), +100000 gives 100102.
    auto byteAt = [&](int64_t position) {
        EXPECT_EQ(stream.Position(), position);
        EXPECT_EQ(stream.Read(&byte, 1), 1);
        EXPECT_EQ(byte, source[size_t(position)]) << position;
    };
    byteAt(0);
    EXPECT_EQ(stream.Seek(100, SeekOrigin::Current), 101);  // inside the read-ahead
    byteAt(101);
    EXPECT_EQ(stream.Seek(100000, SeekOrigin::Current), 100102);  // past it
    byteAt(100102);
    // A step back from 100103, just after the last read, crosses ahead bytes already read past;
    // -10 from the end of 200000 gives 199990.
    EXPECT_EQ(stream.Seek(-50, SeekOrigin::Current), 100053);
    byteAt(100053);
    EXPECT_EQ(stream.Seek(-10, SeekOrigin::End), 199990);
    byteAt(199990);
    EXPECT_EQ(stream.Seek(7, SeekOrigin::Beginning), 7);
    byteAt(7);
    EXPECT_EQ(stream.Size(), 200000);
}

// A memory stream that counts the seeks it is asked for: each is a system
// call on a file.
class SeekCountingStream : public TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;
    // Counts every Seek the buffered stream issues on the memory stream beneath it.
    int64_t Seek(int64_t offset, SeekOrigin origin) override
    {
        ++seeks;
        return TMemoryStream::Seek(offset, origin);
    }
    int seeks = 0;
};

// Skipping the bodies of many small chunks, each asking the position first as
// the reader does, stays in the buffer: a million skips once cost four system
// calls each.
TEST(TBufferedStream, SkipsWithinTheBufferCostNoInnerSeek)
{
    const std::vector<uint8_t> source = Counting(300000);
    SeekCountingStream inner(source);
    TBufferedStream stream(inner);
    uint8_t byte = 0;
    int64_t position = 0;
    // Each round reads one byte and skips 12, a stride of 13, about 23000 rounds over 300000
    // bytes; at most one inner seek is allowed, for the first position.
    while (position + 13 < int64_t(source.size())) {
        ASSERT_EQ(stream.Position(), position);
        ASSERT_EQ(stream.Read(&byte, 1), 1);
        ASSERT_EQ(byte, source[size_t(position)]);
        position = stream.Seek(12, SeekOrigin::Current);
    }
    EXPECT_LE(inner.seeks, 1);                                      // the position, asked once
    EXPECT_EQ(stream.Seek(-5, SeekOrigin::Current), position - 5);  // moving back still works
    EXPECT_EQ(stream.Read(&byte, 1), 1);
    EXPECT_EQ(byte, source[size_t(position - 5)]);
}

// Small and large writes reach the inner stream in order once flushed; what
// is not flushed never reaches it.
TEST(TBufferedStream, WritesReachTheInnerStreamOnFlush)
{
    // The pieces total 135578 bytes, so Flush must leave exactly that prefix in the inner stream;
    // the 10 bytes written after Flush are the ones that never arrive.
    const std::vector<uint8_t> source = Counting(150000);
    TMemoryStream inner;
    {
        TBufferedStream stream(inner);
        size_t at = 0;
        for (size_t piece : {4, 8, 13, 70000, 1, 65536, 16}) {
            EXPECT_EQ(stream.Write(&source[at], int64_t(piece)), int64_t(piece));
            at += piece;
        }
        stream.Flush();
        EXPECT_EQ(inner.Bytes(), std::vector<uint8_t>(source.begin(), source.begin() + at));
        EXPECT_EQ(stream.Position(), int64_t(at));
        stream.Write(&source[at], 10);
    }
    EXPECT_EQ(inner.Size(), 4 + 8 + 13 + 70000 + 1 + 65536 + 16);
}

// A write after reads lands where the reading stopped, not past the read-ahead.
TEST(TBufferedStream, WriteAfterReadsGoesToTheReadPosition)
{
    // After reading "abc", "XY" must overwrite "de" at position 3, giving "abcXYfghij", whatever
    // the buffer read ahead.
    TMemoryStream inner(Bytes("abcdefghij"));
    {
        TBufferedStream stream(inner);
        char read[3];
        EXPECT_EQ(stream.Read(read, 3), 3);
        stream.Write("XY", 2);
        stream.Flush();
    }
    EXPECT_EQ(inner.Bytes(), Bytes("abcXYfghij"));
}

// A failure of the inner stream reaches the caller at Flush at the latest.
TEST_F(TFileStreamTest, BufferedWriteFailureSurfacesByFlush)
{
    // The one-byte write returns 1 while it sits in the buffer; the ENOSPC of /dev/full appears
    // only when Flush passes it to the TFileStream, which raises EWriteError.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    TFileStream full("/dev/full", TFileStream::Mode::Create);
    TBufferedStream stream(full);
    EXPECT_EQ(stream.Write("x", 1), 1);
    EXPECT_THROW(stream.Flush(), EWriteError);
}

}  // namespace
}  // namespace draxl
