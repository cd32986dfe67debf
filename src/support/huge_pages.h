// Asking the kernel to back a large buffer that is about to be filled by huge pages.
// A decoded track is a hundred megabytes of memory touched for the first time; in
// 4 KiB pages that is tens of thousands of page faults (and, in a virtual machine,
// as many again in the host), which cost more than decoding the track. With 2 MiB
// pages it is a few dozen.
//
//   out.reserve(samples);
//   advise_huge_pages(out.data(), out.capacity() * sizeof(float));
//
// Only the 2 MiB-aligned interior of the range is advised, so no memory outside the
// buffer changes; the advice is a hint, and a kernel that cannot follow it is ignored.
// Resident memory grows by at most one huge page beyond what has been written.
// Thread contract: any thread except a real-time callback (one system call).
#pragma once

#include <cstddef>

namespace app_lib::support {

// Buffers smaller than this are left alone: they gain nothing.
inline constexpr std::size_t kHugePageAdviceMinBytes = std::size_t{8} << 20;

void advise_huge_pages(const void* data, std::size_t bytes);

}  // namespace app_lib::support
