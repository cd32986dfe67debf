/*
 * Turns a host and port into socket addresses within a time-out. An address literal is answered on
 * the calling thread; a name goes to a detached thread that fills a shared Answer, on which the
 * caller waits until it is done, stopped or out of time. Both paths end in answer_of, which copies
 * the resolver's list into plain values or names the failure.
 */
#include "broadcast/outputs/name_lookup.h"

#include <netdb.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "support/named_thread.h"

namespace app_lib::broadcast::outputs::util {

namespace {

// The answer of one lookup, shared by the lookup thread and the caller, whichever goes last.
struct Answer {
  std::mutex mutex;
  std::condition_variable_any ready;
  bool done = false;
  int rc = 0;
  addrinfo* found = nullptr;

  // Runs when the last holder lets go, so a list that arrives after the caller gave up is still
  // freed.
  ~Answer() {
    if (found) freeaddrinfo(found);
  }
};

addrinfo hints_for(int socktype, int family, int flags) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = socktype;
  // The service passed in is a decimal port, so no service table has to be searched.
  hints.ai_flags = flags | AI_NUMERICSERV;
  return hints;
}

std::vector<SocketAddress> addresses_of(const addrinfo* found) {
  std::vector<SocketAddress> out;
  for (const addrinfo* ai = found; ai; ai = ai->ai_next) {
    // Guards the copy below: a longer address would overrun the storage.
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    SocketAddress a;
    a.family = ai->ai_family;
    a.socktype = ai->ai_socktype;
    a.protocol = ai->ai_protocol;
    std::memcpy(&a.address, ai->ai_addr, ai->ai_addrlen);
    a.length = ai->ai_addrlen;
    out.push_back(a);
  }
  return out;
}

std::expected<std::vector<SocketAddress>, LookupError> answer_of(int rc, const addrinfo* found) {
  if (rc != 0) return std::unexpected(LookupError{LookupFailure::Failed, gai_strerror(rc)});
  auto out = addresses_of(found);
  if (out.empty()) return std::unexpected(LookupError{LookupFailure::Empty, "no address found"});
  return out;
}

// Drops needless decimals: 3000 ms gives "3 s", 1500 ms gives "1.5 s".
std::string seconds_text(std::chrono::milliseconds t) {
  return fmt::format("{:g} s", static_cast<double>(t.count()) / 1000.0);
}

}  // namespace

std::expected<std::vector<SocketAddress>, LookupError> lookup_host(const std::string& host, std::uint16_t port,
                                                                   int socktype, int family,
                                                                   std::chrono::milliseconds timeout,
                                                                   std::stop_token stop) {
  const std::string service = std::to_string(port);
  // An address literal needs no name server.
  {
    const addrinfo hints = hints_for(socktype, family, AI_NUMERICHOST);
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(found, freeaddrinfo);
    // A failure here is not reported; it falls through to the full lookup.
    if (rc == 0) return answer_of(rc, found);
  }
  if (stop.stop_requested()) return std::unexpected(LookupError{LookupFailure::Cancelled, "cancelled"});

  auto answer = std::make_shared<Answer>();
  // Everything is captured by value, since the thread can outlive this call and its arguments.
  auto thread = support::spawn_named("velko-lookup", [answer, host, service, socktype, family] {
    const addrinfo hints = hints_for(socktype, family, 0);
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    // Taken only after the resolver has answered; held across that call, the lock would keep the
    // caller from returning at its time-out.
    std::lock_guard lock(answer->mutex);
    answer->rc = rc;
    answer->found = found;
    answer->done = true;
    answer->ready.notify_all();
  });
  if (!thread)
    return std::unexpected(
        LookupError{LookupFailure::Failed, fmt::format("cannot start a lookup: {}", thread.error())});
  // Nobody waits for a lookup that was given up: it ends when the resolver answers.
  thread->detach();

  std::unique_lock lock(answer->mutex);
  // The result is that of the predicate, so an answer that is already there wins over a stop or an
  // expired time-out.
  if (answer->ready.wait_for(lock, stop, timeout, [&] { return answer->done; }))
    return answer_of(answer->rc, answer->found);
  if (stop.stop_requested()) return std::unexpected(LookupError{LookupFailure::Cancelled, "cancelled"});
  return std::unexpected(LookupError{LookupFailure::NoAnswer, "no answer within " + seconds_text(timeout)});
}

std::string unresolved_text(const std::string& host, std::uint16_t port, const std::string& cause) {
  return fmt::format("{}:{} could not be resolved: {}", host, port, cause);
}

}  // namespace app_lib::broadcast::outputs::util
