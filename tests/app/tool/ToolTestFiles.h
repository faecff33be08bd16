// Files for the tool's tests: a private folder per test, PNG fixtures written
// into it, and the raw samples of a saved file.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/ImageHelpers.h"

namespace draxl::test {

class TempFolder {
public:
    TempFolder()
        : path_(std::filesystem::temp_directory_path() /
                ("draxl-tool-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// One row of RGBA pixels, the first transparent enough to turn black at
// threshold 128 and the second not.
inline Bytes TwoPixelRgba()
{
    return MakePng(2, 1, 8, 6, {0, 10, 20, 30, 50, 40, 50, 60, 200});
}

// Two indexed pixels: entry 0 has alpha 40 (tRNS), entry 1 is opaque.
inline Bytes PaletteWithTransparency()
{
    return PngBuilder()
        .Signature()
        .Ihdr(2, 1, 8, 3)
        .Chunk("PLTE", {200, 10, 10, 10, 200, 10})
        .Chunk("tRNS", {40})
        .Idat({0, 0, 1})
        .Iend()
        .Data();
}

// A file of a few bytes whose header claims 65535 x 65535 RGBA at 16 bits:
// planes of 32 GiB, more than the tool allows on any usual machine.
constexpr uint64_t kHugeClaimPlaneBytes = 34359083010;
inline Bytes HugeClaimingFile()
{
    return PngBuilder().Signature().Ihdr(65535, 65535, 16, 6).Iend().Data();
}

}  // namespace draxl::test
