#include "support/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace app_lib::support {

namespace {
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
}  // namespace

void advise_huge_pages(const void* data, std::size_t bytes) {
  if (data == nullptr || bytes < kHugePageAdviceMinBytes) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (start + bytes) & ~(kHugePage - 1);
  if (end <= begin) return;
  // A hint only: an error (no transparent huge pages, an old kernel) changes nothing.
  // The aligned start as an offset from the caller's pointer, so it keeps that pointer's provenance.
  void* aligned = const_cast<char*>(static_cast<const char*>(data)) + (begin - start);
  (void)::madvise(aligned, end - begin, MADV_HUGEPAGE);
}

}  // namespace app_lib::support
