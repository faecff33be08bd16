// Saving an image to a file: a save that fails half way leaves the old file
// byte for byte and nothing beside it.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "support/FileSizeLimit.h"
#include "support/ImageHelpers.h"
#include "support/Unprivileged.h"

namespace draxl::test {
namespace {

namespace fs = std::filesystem;

class Saving : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("draxl-save-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        path_ = (dir_ / "image.png").string();
    }
    void TearDown() override
    {
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }

    Bytes FileBytes() const
    {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void WriteFile(const Bytes& bytes) const
    {
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    size_t FolderSize() const
    {
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {}));
    }

    fs::path dir_;
    std::string path_;
};

// 64x64 RGBA noise: some 16 KiB of image data, written after the header.
Bytes NoiseImage()
{
    Bytes rows;
    uint32_t seed = 3;
    for (int y = 0; y < 64; ++y) {
        rows.push_back(0);
        for (int i = 0; i < 64 * 4; ++i) {
            seed = seed * 1664525u + 1013904223u;
            rows.push_back(static_cast<uint8_t>(seed >> 24));
        }
    }
    return MakePng(64, 64, 8, 6, rows);
}

TEST_F(Saving, SaveReplacesTheFileKeepingItsPermissions)
{
    WriteFile(MakePng(1, 1, 8, 2, {0, 1, 2, 3}));
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    TPNGObject image;
    ReadBytes(image, NoiseImage());
    image.WriteToFile(path_);
    EXPECT_EQ(FileBytes(), WriteBytes(image));
    EXPECT_EQ(fs::status(path_).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    EXPECT_EQ(FolderSize(), 1u);
}

TEST_F(Saving, FailedSaveLeavesTheOldFile)
{
    const Bytes old = MakePng(1, 1, 8, 2, {0, 1, 2, 3});
    struct Case {
        const char* name;
        std::function<void(TPNGObject&)> save;
    };
    const Case cases[] = {
        {"image data that cannot be encoded",
         [this](TPNGObject& image) {
             image.HeaderChunk().Width = 65;  // no longer the planes' width
             EXPECT_THROW(image.WriteToFile(path_), EPngError);
         }},
        {"disk full after the header",
         [this](TPNGObject& image) {
             const FileSizeLimit limit(1000);
             EXPECT_THROW(image.WriteToFile(path_), EFCreateError);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(old);
        TPNGObject image;
        ReadBytes(image, NoiseImage());
        c.save(image);
        EXPECT_EQ(FileBytes(), old);
        EXPECT_EQ(FolderSize(), 1u);
    }
}

// A filesystem of two pages mounted over a folder while it lives.
class SmallFilesystem {
public:
    explicit SmallFilesystem(const fs::path& at) : at_(at)
    {
        if (::mount("draxl-test", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8k,mode=0777") !=
            0)
            reason_ = std::strerror(errno);
    }
    ~SmallFilesystem()
    {
        if (reason_.empty()) ::umount2(at_.c_str(), MNT_DETACH);
    }
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;

    const std::string& Failure() const { return reason_; }

private:
    fs::path at_;
    std::string reason_;
};

class RefusedSave : public Saving {
protected:
    const Bytes old_ = MakePng(1, 1, 8, 2, {0, 1, 2, 3});

    // An old file anyone may write, so that only what a case takes away
    // stands in the way.
    void PlaceOldFile()
    {
        WriteFile(old_);
        fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write |
                                   fs::perms::group_read | fs::perms::group_write |
                                   fs::perms::others_read | fs::perms::others_write);
    }

    // Saves some 16 KiB over the old file as a user whose permissions count.
    // Only the platform's file error names the file and the system's reason
    // this way; the old file stays byte for byte with nothing beside it.
    void ExpectRefused(int reason)
    {
        TPNGObject image;
        ReadBytes(image, NoiseImage());
        const std::optional<std::string> error =
            ErrorWithoutPrivileges([&] { image.WriteToFile(path_); });
        EXPECT_EQ(error, "Cannot create file \"" + path_ + "\". " + std::strerror(reason));
        EXPECT_EQ(FileBytes(), old_);
        EXPECT_EQ(FolderSize(), 1u);
    }
};

TEST_F(RefusedSave, FullFilesystem)
{
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small filesystem needs root";
    const SmallFilesystem small(dir_);
    if (!small.Failure().empty()) GTEST_SKIP() << "no small tmpfs here: " << small.Failure();
    PlaceOldFile();
    ExpectRefused(ENOSPC);
}

TEST_F(RefusedSave, FolderWithoutWritePermission)
{
    PlaceOldFile();
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
    ExpectRefused(EACCES);
}

// The folder lets anyone write; the file itself does not.
TEST_F(RefusedSave, ReadOnlyFile)
{
    PlaceOldFile();
    fs::permissions(path_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir_, fs::perms::all);
    ExpectRefused(EACCES);
}

TEST_F(RefusedSave, FullDevice)
{
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    TPNGObject image;
    ReadBytes(image, NoiseImage());
    try {
        image.WriteToFile("/dev/full");
        FAIL() << "saved to a full device";
    } catch (const EFCreateError& error) {
        EXPECT_EQ(error.Message(),
                  std::string("Cannot create file \"/dev/full\". ") + std::strerror(ENOSPC));
    }
}

}  // namespace
}  // namespace draxl::test
