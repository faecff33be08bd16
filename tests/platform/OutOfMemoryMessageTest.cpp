// A memory request that cannot be had says how much was asked for.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "platform/Exception.h"
#include "support/Sanitizers.h"

namespace draxl {
namespace {

TEST(OutOfMemory, TheMessageNamesTheBytesAskedFor)
{
    // Under AddressSanitizer an impossible request ends the process instead of failing, so the
    // test can't run there.
    if (test::kUnderAddressSanitizer) GTEST_SKIP() << "AddressSanitizer ends an impossible request";
    constexpr size_t kHuge = SIZE_MAX / 4;
    // Unary plus turns both lambdas into plain function pointers, so the list has one element
    // type. Both calls must throw EOutOfMemory.
    for (const auto& allocate : {+[] { NewBuffer(kHuge); }, +[] { free(AllocZeroed(kHuge)); }}) {
        try {
            allocate();
            FAIL() << "the request was granted";
        } catch (const EOutOfMemory& error) {
            EXPECT_EQ(error.Message(), "Out of memory: " + std::to_string(kHuge) +
                                           " bytes (4.0 EiB) could not be had");
        }
    }
    EXPECT_EQ(DescribeBytes(1000), "1000 bytes");
    // 3 << 20 is 3145728 bytes, which is exactly 3.0 MiB. 1000 bytes gets no unit.
    EXPECT_EQ(DescribeBytes(3u << 20), "3145728 bytes (3.0 MiB)");
}

}  // namespace
}  // namespace draxl
