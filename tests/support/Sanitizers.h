// Whether the tests run under AddressSanitizer, whose shadow memory, own
// allocator and own signal handlers change what memory limits, impossible
// requests and crash signals do.
#pragma once

namespace draxl::test {

#ifdef __SANITIZE_ADDRESS__
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

}  // namespace draxl::test
