/*
 * Hands out SRT sockets that bind the same local UDP port, remembered in a function-local static.
 * create_caller_socket tries the remembered port first and falls back to port 0, where the system
 * picks one that then replaces it.
 */
#include "broadcast/outputs/srt/caller_port.h"

#include <arpa/inet.h>

#include <mutex>

namespace app_lib::broadcast::outputs::srt {

namespace {

std::expected<SRTSOCKET, std::string> bound_socket(std::uint16_t port) {
  SRTSOCKET s = srt_create_socket();
  if (s == SRT_INVALID_SOCK) return std::unexpected(std::string(srt_getlasterror_str()));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(port);
  if (srt_bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == SRT_ERROR) {
    // Read before srt_close, which may overwrite the last error.
    std::string cause = srt_getlasterror_str();
    srt_close(s);
    return std::unexpected(std::move(cause));
  }
  return s;
}

}  // namespace

std::expected<SRTSOCKET, std::string> create_caller_socket() {
  static std::mutex mutex;
  static std::uint16_t shared_port = 0;
  // Held across the bind, so two first callers cannot each pick a port of their own.
  std::lock_guard lock(mutex);
  if (shared_port != 0)
    if (auto s = bound_socket(shared_port)) return s;
  // No shared port yet, or it went away: take a new one for the callers that follow.
  auto s = bound_socket(0);
  if (!s) return s;
  sockaddr_in bound{};
  int len = sizeof bound;
  if (srt_getsockname(*s, reinterpret_cast<sockaddr*>(&bound), &len) == 0) shared_port = ntohs(bound.sin_port);
  return s;
}

}  // namespace app_lib::broadcast::outputs::srt
