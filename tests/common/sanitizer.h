// Whether this test binary is built under AddressSanitizer or ThreadSanitizer
// (scripts/sanitize). The instrumented code runs several times slower, so checks that
// depend on the render keeping up with a real device in real time cannot hold there.
//
//   if (!velko_test::kUnderSanitizer) EXPECT_NEAR(level, 0.35, 0.01);
//
// A compile-time constant; any thread.
#pragma once

namespace velko_test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kUnderSanitizer = true;
#else
inline constexpr bool kUnderSanitizer = false;
#endif

}  // namespace velko_test
