// The fuzz exercises in the normal suite: every input a fuzz target once
// failed on runs cleanly now, and every exercise still runs on images of
// each kind, so that the fuzz code keeps working between fuzzing runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Exercises.h"
#include "support/PngBuilder.h"

namespace draxl::test {
namespace {

namespace fs = std::filesystem;
using fuzz::kExercises;

Bytes FileBytes(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Runs the exercise and reports what it threw, a finding or anything else.
void ExpectRunsCleanly(const fuzz::Exercise& exercise, const Bytes& input)
{
    try {
        exercise.run(input);
    } catch (const std::exception& error) {
        ADD_FAILURE() << exercise.name << ": " << error.what();
    }
}

TEST(FuzzExercises, EveryKeptRegressionRunsCleanly)
{
    const fs::path regressions = DRAXL_FUZZ_REGRESSIONS;
    ASSERT_TRUE(fs::is_directory(regressions)) << regressions;
    for (const fuzz::Exercise& exercise : kExercises) {
        const fs::path folder = regressions / exercise.name;
        if (!fs::is_directory(folder)) continue;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            SCOPED_TRACE(entry.path().string());
            ExpectRunsCleanly(exercise, FileBytes(entry.path()));
        }
    }
}

// Images with an alpha channel, a palette with transparent entries, 16-bit
// grey and an interlaced one; the bytes after IEND steer the operations.
TEST(FuzzExercises, EveryExerciseRunsOnImagesOfEachKind)
{
    const Bytes rgba = MakePng(3, 2, 8, 6, {0, 1, 2, 3, 0, 4, 5, 6, 128, 7, 8, 9, 255,
                                            1, 9, 8, 7, 6, 5, 4, 3, 2,   1, 0, 9, 8});
    const Bytes palette = PngBuilder()
                              .Signature()
                              .Ihdr(4, 1, 2, 3)
                              .Chunk("PLTE", {1, 2, 3, 4, 5, 6, 7, 8, 9})
                              .Chunk("tRNS", {0, 128})
                              .Idat({0, 0x1B})
                              .Iend()
                              .Data();
    const Bytes grey16 = MakePng(2, 2, 16, 0, {0, 1, 2, 3, 4, 2, 5, 6, 7, 8});
    const Bytes interlaced = MakePng(3, 3, 8, 4, Bytes(24, 0), 1);
    const Bytes steering = {2, 1, 7, 3, 0, 200, 4, 9, 255, 1, 3, 5, 8, 13, 21, 34};
    for (Bytes input : {rgba, palette, grey16, interlaced}) {
        input.insert(input.end(), steering.begin(), steering.end());
        for (const fuzz::Exercise& exercise : kExercises) ExpectRunsCleanly(exercise, input);
    }
}

}  // namespace
}  // namespace draxl::test
