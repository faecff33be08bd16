// The tool's optimised save: the same samples as Save in the named file, an
// existing file kept whole when the save fails.
#include <gtest/gtest.h>

#include "ToolTestFiles.h"
#include "app/tool/ImageFiles.h"
#include "app/tool/OptimizedSave.h"
#include "app/tool/ThresholdTool.h"
#include "codec/LibpngOracle.h"

namespace draxl::test {
namespace {

TEST(OptimizedSave, WritesTheSamplesSaveWrites)
{
    TPNGObject source, working;
    ReadBytes(source, TwoPixelRgba());
    ApplyThreshold(source, working, 128);
    TempFolder folder;
    SaveWorkingImage(working, folder / "plain.png");
    const OptimizeResult result = SaveOptimized(working, folder / "small.png");
    EXPECT_GT(result.imageDataBytes, 0u);
    const LibpngImage plain = DecodeWithLibpng(ReadFile(folder / "plain.png"));
    const LibpngImage optimized = DecodeWithLibpng(ReadFile(folder / "small.png"));
    ASSERT_TRUE(optimized.ok) << optimized.error;
    EXPECT_EQ(optimized.samples, plain.samples);
    EXPECT_EQ(optimized.colorType, plain.colorType);
}

TEST(OptimizedSave, AFailedSaveLeavesTheExistingFileAsItWas)
{
    TempFolder folder;
    const std::string target = folder / "out.png";
    WriteFile(target, TwoPixelRgba());
    TPNGObject broken;  // image data without a header cannot be written
    broken.ChunkList().Append(new TChunkIDAT(broken));
    EXPECT_THROW(SaveOptimized(broken, target), Exception);
    EXPECT_EQ(ReadFile(target), TwoPixelRgba());
}

}  // namespace
}  // namespace draxl::test
