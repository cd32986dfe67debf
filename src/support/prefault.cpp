#include "support/prefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "support/named_thread.h"

namespace app_lib::support {

namespace {
// Between two looks at the stop flag: a superseded load waits for at most this much.
constexpr std::size_t kChunkBytes = std::size_t{4} << 20;
}  // namespace

BackgroundPrefault::BackgroundPrefault(void* data, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  // Whole pages inside the range only: the pages at its edges may hold other data.
  const std::uintptr_t begin = (start + page - 1) & ~(page - 1);
  const std::uintptr_t end = (start + bytes) & ~(page - 1);
  if (data == nullptr || end <= begin) return;
  // The pages as offsets from the caller's pointer, so the addresses keep its provenance.
  char* first = static_cast<char*>(data) + (begin - start);
  auto started = spawn_named("velko-prefault", [this, first, total = end - begin] {
    for (std::size_t at = 0; at < total && !stop_.load(std::memory_order_relaxed); at += kChunkBytes) {
      const std::size_t len = std::min<std::size_t>(kChunkBytes, total - at);
      // An old kernel does not know the call: the caller's own writes fault the pages in.
      if (::madvise(first + at, len, MADV_POPULATE_WRITE) != 0) return;
    }
  });
  if (started) thread_ = std::move(*started);
#else
  (void)data;
  (void)bytes;
#endif
}

BackgroundPrefault::~BackgroundPrefault() {
  stop_.store(true, std::memory_order_relaxed);
  if (thread_.joinable()) thread_.join();
}

}  // namespace app_lib::support
