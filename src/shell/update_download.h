// Downloads for the updater: one HTTPS GET into memory, with a size cap, time-outs and
// progress. Plain HTTP is taken only from the loopback interface (a test's server);
// redirects stay on HTTPS.
//
//   auto body = fetch_update_file(url, {.max_bytes = 64 << 10}, nullptr);
//   auto archive = fetch_update_file(url, {.max_bytes = 512 << 20},
//                                    [](std::uint64_t total, std::size_t chunk) { ... });
//
// Thread contract: blocks (network); call from the updater's worker, never the main loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <stop_token>
#include <string>

namespace app_lib::shell {

struct FetchLimits {
  std::size_t max_bytes = 0;
  long connect_timeout_s = 15;
  long stall_timeout_s = 30;  // less than 1 byte/s for this long ends the download
  std::stop_token stop{};     // a stop request ends the download ("cancelled")
};

// Called once with the announced length (0 when unknown) and chunk 0, then per chunk.
using FetchProgress = std::function<void(std::uint64_t content_length, std::size_t chunk)>;

// True for an https:// address, or http:// on 127.0.0.1, ::1 or localhost.
bool update_address_allowed(const std::string& url);

std::expected<std::string, std::string> fetch_update_file(const std::string& url, const FetchLimits& limits,
                                                          const FetchProgress& progress);

}  // namespace app_lib::shell
