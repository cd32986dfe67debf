// Whole-or-nothing appends for the recorders: a block goes into the file whole, or the
// file is cut back to where it ended before, so that a full disk costs that block and
// never leaves half of one (which would make a FLAC frame undecodable, or put a WAV
// file's samples out of step with its frames).
//
//   if (auto r = append_whole(fd, committed, block); r) committed += block.size();
//   else show(r.error());                     // "No space left on device"
//
// Thread contract: free function; the caller owns the descriptor.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace app_lib::broadcast {

// Writes `bytes` at offset `at` (the file's committed end). On failure the file is
// truncated to `at` again and the system's text is returned.
std::expected<void, std::string> append_whole(int fd, std::uint64_t at, std::span<const std::uint8_t> bytes);

// Writes `bytes` over the file's content at `at` (a header that is already there).
std::expected<void, std::string> write_over(int fd, std::uint64_t at, std::span<const std::uint8_t> bytes);

}  // namespace app_lib::broadcast
