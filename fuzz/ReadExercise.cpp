#include "FuzzSupport.h"

namespace draxl::fuzz {

namespace {

// Keeps the planes within the fuzzer's memory limit; the library itself
// takes any size the format allows.
constexpr uint64_t kMaxPlaneBytes = 256ull << 20;

}  // namespace

void ExerciseRead(Input input)
{
    TPNGObject image;
    Input rest;
    if (!ReadImage(image, input, kMaxPlaneBytes, rest)) return;
    TPNGObject again;
    WritesAndReadsBack(image, again);
}

}  // namespace draxl::fuzz
