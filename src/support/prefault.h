// Faulting in the pages of a large buffer on a thread of its own while the caller
// fills it from the front. Fresh memory costs the kernel a zeroing pass per page
// (and, in a virtual machine, the host as much again): for a decoded track that is a
// third of the load. Done beside the decode it costs the load almost nothing.
//
//   out.reserve(samples);
//   BackgroundPrefault prefault(out.data(), out.capacity() * sizeof(float));
//   ... fill out ...                   // the destructor stops and joins the helper
//
// The contents are never written (MADV_POPULATE_WRITE only maps the pages), so the
// caller may write anywhere in the buffer at any time. Only ask this for memory that
// will be filled: every page of the range becomes resident. On a kernel without the
// call, or when the helper cannot start, nothing happens.
// Thread contract: construct and destroy on one thread, never a real-time callback;
// the buffer must outlive the object.
#pragma once

#include <atomic>
#include <cstddef>
#include <thread>

namespace app_lib::support {

// Smaller buffers are not worth a thread.
inline constexpr std::size_t kPrefaultMinBytes = std::size_t{8} << 20;

class BackgroundPrefault {
 public:
  BackgroundPrefault(void* data, std::size_t bytes);
  ~BackgroundPrefault();
  BackgroundPrefault(const BackgroundPrefault&) = delete;
  BackgroundPrefault& operator=(const BackgroundPrefault&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace app_lib::support
