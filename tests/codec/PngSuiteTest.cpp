// Conformance over the public PNG test suite, found through DRAXL_PNGSUITE:
// every valid file decodes to libpng's samples in our plane layout, every
// broken one (x*) raises the error kind of its fault.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "LibpngOracle.h"
#include "ReaderOracle.h"

namespace draxl::test {
namespace {

namespace fs = std::filesystem;

// Yields an empty path when DRAXL_PNGSUITE is unset, which SetUp turns into a skip of every test
// here.
fs::path SuiteFolder()
{
    const char* folder = std::getenv("DRAXL_PNGSUITE");
    return folder == nullptr ? fs::path() : fs::path(folder);
}

Bytes Load(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    // Reads the whole file as raw bytes; the empty braces build the end-of-stream iterator.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::vector<fs::path> SuiteFiles(bool broken)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(SuiteFolder())) {
        const std::string name = entry.path().filename().string();
        // Suite files whose name starts with 'x' are the broken ones, so broken == false picks
        // every other .png.
        if (entry.path().extension() == ".png" && (name[0] == 'x') == broken)
            files.push_back(entry.path());
    }
    // Sorted because directory_iterator gives no fixed order, which keeps failures and traces in a
    // repeatable sequence.
    std::sort(files.begin(), files.end());
    return files;
}

class PngSuiteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (SuiteFolder().empty() || !fs::is_directory(SuiteFolder()))
            GTEST_SKIP() << "DRAXL_PNGSUITE does not name the PNG test suite folder; "
                            "conformance over the suite was not run";
    }
};

TEST_F(PngSuiteTest, EveryValidFileDecodesToLibpngsSamples)
{
    const auto files = SuiteFiles(false);
    // Guards against a folder that exists but holds only a few files and would let the loop pass
    // on almost nothing.
    ASSERT_GT(files.size(), 100u);
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const Bytes data = Load(file);
        TPNGObject image;
        TMemoryStream stream(data);
        // ASSERT stops at the first file the reader rejects, since comparing planes of a half-read
        // image would only add noise.
        ASSERT_NO_THROW(image.ReadFromStream(stream));
        EXPECT_TRUE(PlanesHold(image, DecodeWithLibpng(data)));
    }
}

TEST_F(PngSuiteTest, EveryBrokenFileRaisesTheKindOfItsFault)
{
    using Check = std::function<void(TPNGObject&, TStream&)>;
    // The argument is used only for its type through decltype; the returned check captures nothing
    // and expects exactly that exception type.
    auto raises = [](auto kind) -> Check {
        return [](TPNGObject& image, TStream& stream) {
            EXPECT_THROW(image.ReadFromStream(stream), decltype(kind));
        };
    };
    const Check signature = raises(EPNGInvalidFileHeader{""});
    const Check crc = raises(EPngInvalidCRC{""});
    const Check header = raises(EPngInvalidIHDR{""});
    const std::map<std::string, Check> expected = {
        {"xs1n0g01.png", signature}, {"xs2n0g01.png", signature},
        {"xs4n0g01.png", signature}, {"xs7n0g01.png", signature},
        {"xcrn0g04.png", signature}, {"xlfn0g04.png", signature},
        {"xhdn0g08.png", crc},       {"xcsn0g01.png", crc},
        {"xc1n0g08.png", header},    {"xc9n2c08.png", header},
        {"xd0n2c08.png", header},    {"xd3n2c08.png", header},
        {"xd9n2c08.png", header},    {"xdtn0g01.png", raises(EPNGNoImageData{""})},
    };
    for (const fs::path& file : SuiteFiles(true)) {
        const std::string name = file.filename().string();
        SCOPED_TRACE(name);
        auto check = expected.find(name);
        // Every broken file in the folder must be listed, so a suite holding a new x-file fails
        // here until it gets an expectation.
        ASSERT_NE(check, expected.end()) << "no expectation for this broken file";
        TPNGObject image;
        TMemoryStream stream(Load(file));
        check->second(image, stream);
    }
}

}  // namespace
}  // namespace draxl::test
