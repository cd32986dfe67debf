#include "lib/raise_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "lib/data_folder_lock.h"
#include "support/log.h"

namespace app_lib::lib {
namespace {

constexpr support::ModulePath kLog{__FILE__};
constexpr std::string_view kAnswer = "raised\n";

// The abstract socket name of the window with that pid (a leading NUL, no file).
socklen_t address_of(pid_t pid, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::string name = fmt::format("velko/raise/{}", pid);
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

// The abstract namespace is open to every user of the machine: only our own user counts.
bool same_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

int ms_left(std::chrono::steady_clock::time_point until) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
  return int(std::max<std::int64_t>(0, left.count()));
}

// Connects to the window with that pid and waits for its answer: true when it raised.
bool raise_once(pid_t pid, std::chrono::steady_clock::time_point until) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr;
  socklen_t size = address_of(pid, addr);
  bool raised = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), size) == 0 && same_user(fd)) {
    std::string got;
    while (got.size() < kAnswer.size()) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, ms_left(until)) <= 0) break;
      char buf[16];
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, std::size_t(n));
    }
    raised = got.starts_with(kAnswer);
  }
  ::close(fd);
  return raised;
}

}  // namespace

std::optional<RaiseListener> RaiseListener::open() {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    support::log_warn(kLog, "[studio] No door for a second start: {}", std::strerror(errno));
    return std::nullopt;
  }
  sockaddr_un addr;
  socklen_t size = address_of(::getpid(), addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), size) != 0 || ::listen(fd, 8) != 0) {
    support::log_warn(kLog, "[studio] No door for a second start: {}", std::strerror(errno));
    ::close(fd);
    return std::nullopt;
  }
  return RaiseListener(fd);
}

RaiseListener::RaiseListener(RaiseListener&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

RaiseListener& RaiseListener::operator=(RaiseListener&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

RaiseListener::~RaiseListener() {
  if (fd_ >= 0) ::close(fd_);
}

void RaiseListener::serve_waiting(const std::function<void()>& raise) {
  for (;;) {
    int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (peer < 0) {
      if (errno == EINTR) continue;
      return;  // none waiting (EAGAIN), or the peer gave up meanwhile
    }
    if (same_user(peer)) {
      support::log_info(kLog, "[studio] A second start asked for the window");
      raise();
      // The answer fits any socket buffer; a peer that went away only loses it.
      (void)!::send(peer, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL);
    } else {
      support::log_warn(kLog, "[studio] Refused a raise request from another user");
    }
    ::close(peer);
  }
}

std::expected<void, std::string> ask_window_to_raise(const std::filesystem::path& folder,
                                                     std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  FolderInUse holder = read_folder_holder(folder);
  for (;;) {
    // The holder writes its record right after it took the lock and opens its door
    // right after that; until then the request is tried again.
    if (holder.holder == StudioRole::Harness) return std::unexpected(holder.text());
    if (holder.holder == StudioRole::Window && holder.pid && raise_once(*holder.pid, until)) return {};
    if (ms_left(until) == 0) break;
    ::poll(nullptr, 0, std::min(100, ms_left(until)));
    holder = read_folder_holder(folder);
  }
  return std::unexpected(fmt::format("{}, and its window did not answer", holder.text()));
}

}  // namespace app_lib::lib
