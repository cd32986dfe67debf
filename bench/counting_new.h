// Counts every heap allocation of the benchmark binary that includes it (once, in one
// file): the global operator new and delete are replaced.
//
//   const std::uint64_t before = velko_bench::g_allocations.load();
//   ... the measured loop ...
//   state.counters["allocs_per_block"] = double(velko_bench::g_allocations.load() - before) / blocks;
//
// Every form of delete ends in the one unsized operator delete. Neither end is inlined,
// so the compiler sees operator new paired with operator delete, never malloc with
// operator delete or operator new with free.
// Thread contract: any thread; the count is one relaxed atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace velko_bench {
inline std::atomic<std::uint64_t> g_allocations{0};
}

[[gnu::noinline]] void* operator new(std::size_t n) {
  velko_bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  return operator new(n);
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  operator delete(p);
}
void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  operator delete(p);
}
