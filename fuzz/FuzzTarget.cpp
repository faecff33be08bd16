// libFuzzer entry of one exercise, chosen when it is built (DRAXL_EXERCISE).
// A finding, an exception outside the library's error kinds, a crash, a
// leak or a sanitizer report ends the run with the input saved.
#include <cstdio>
#include <cstdlib>

#include "Exercises.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        draxl::fuzz::DRAXL_EXERCISE({data, size});
    } catch (const draxl::fuzz::Finding& finding) {
        std::fprintf(stderr, "finding: %s\n", finding.what());
        std::abort();
    }
    return 0;
}
