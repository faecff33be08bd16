// What each fuzz target does with its input, kept apart from libFuzzer so
// that the test suite can replay the inputs the fuzzers once crashed on.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>

namespace draxl::fuzz {

using Input = std::span<const uint8_t>;

// A result no input may produce. Errors of the library's own kinds are the
// expected answer to bad input and never count as findings.
class Finding : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Input: a PNG file. Whatever reads is written again and must read back.
void ExerciseRead(Input input);

// Input: a PNG file; the bytes after where reading stopped steer the rest.
// Runs on the image, read in full or not, what a caller can do with it:
// copy, draw into targets of every depth, pixel access, resize, key colour,
// transparency, bitmap and clipboard round trips, writing and reading back.
void ExerciseOperations(Input input);

// Input: a PNG file; the bytes after it give the threshold. The tool's
// threshold steps on whatever the reader accepts.
void ExerciseThreshold(Input input);

struct Exercise {
    std::string_view name;  // also the folder of its inputs under fuzz/regressions
    void (*run)(Input input);
};

inline constexpr Exercise kExercises[] = {
    {"read", ExerciseRead},
    {"operations", ExerciseOperations},
    {"threshold", ExerciseThreshold},
};

}  // namespace draxl::fuzz
