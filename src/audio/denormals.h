// Denormal numbers flushed to zero for the length of a scope: a filter or envelope
// decaying towards silence would otherwise spend hundreds of times its normal cost
// on the slow path of the floating-point unit.
//
//   void render(float* out, std::size_t n) {
//     ScopedFlushDenormals ftz;     // FTZ and DAZ on x86-64, FZ on AArch64; restored on return
//     ...
//   }
//
// Thread contract: changes only the calling thread's floating-point control register;
// two register accesses, no system call, real-time safe.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace app_lib::audio {

class ScopedFlushDenormals {
 public:
#if defined(__x86_64__) || defined(__i386__)
  ScopedFlushDenormals() : saved_(_mm_getcsr()) {
    _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero);
  }
  ~ScopedFlushDenormals() {
    _mm_setcsr(saved_);
  }

 private:
  static constexpr unsigned kFlushToZero = 1u << 15;
  static constexpr unsigned kDenormalsAreZero = 1u << 6;
  unsigned saved_;
#elif defined(__aarch64__)
  ScopedFlushDenormals() {
    __asm__ volatile("mrs %0, fpcr" : "=r"(saved_));
    const std::uint64_t flushed = saved_ | kFlushToZero;
    __asm__ volatile("msr fpcr, %0" : : "r"(flushed));
  }
  ~ScopedFlushDenormals() {
    __asm__ volatile("msr fpcr, %0" : : "r"(saved_));
  }

 private:
  static constexpr std::uint64_t kFlushToZero = 1ull << 24;
  std::uint64_t saved_;
#else
  ScopedFlushDenormals() = default;
#endif
  ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
  ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;
};

}  // namespace app_lib::audio
