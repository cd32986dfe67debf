// Name lookups that a stop can cut short, for the network outputs. The system resolver
// blocks for as long as a name server keeps silent, so a host name is looked up on a
// thread of its own ("velko-lookup") and the caller waits for it only as long as its
// time-out and its stop allow; a lookup given up finishes on its own and its answer is
// dropped. Address literals are converted at once, without a thread.
//
//   auto found = lookup_host("radio.example.org", 8000, SOCK_STREAM, AF_UNSPEC, 3s, stop);
//   if (!found) return fail(found.error().cause);  // kind: Failed, Empty, NoAnswer, Cancelled
//   for (const auto& a : *found) connect(fd, a.sockaddr(), a.length);
//
// Thread contract: any thread; the lookup thread shares only its answer slot with the caller.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <stop_token>
#include <string>
#include <vector>

namespace app_lib::broadcast::outputs::util {

struct SocketAddress {
  int family = 0;
  int socktype = 0;
  int protocol = 0;
  sockaddr_storage address{};
  socklen_t length = 0;

  const sockaddr* sockaddr_ptr() const { return reinterpret_cast<const sockaddr*>(&address); }
};

enum class LookupFailure {
  Failed,     // the resolver's own error (cause: its text)
  Empty,      // an answer without an address
  NoAnswer,   // nothing within the time-out (cause: "no answer within 3 s")
  Cancelled,  // the stop was asked for (cause: "cancelled")
};

struct LookupError {
  LookupFailure kind;
  std::string cause;
};

// Every address the resolver gives for (host, port), in its order; `family` AF_UNSPEC
// takes them all.
std::expected<std::vector<SocketAddress>, LookupError> lookup_host(const std::string& host, std::uint16_t port,
                                                                   int socktype, int family,
                                                                   std::chrono::milliseconds timeout,
                                                                   std::stop_token stop);

// "radio.example.org:8000 could not be resolved: no answer within 3 s"
std::string unresolved_text(const std::string& host, std::uint16_t port, const std::string& cause);

}  // namespace app_lib::broadcast::outputs::util
