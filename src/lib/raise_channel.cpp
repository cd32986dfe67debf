#include "lib/raise_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "lib/data_folder_lock.h"
#include "support/log.h"
#include "support/system_error_text.h"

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
  support::FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr;
  socklen_t size = address_of(pid, addr);
  if (fd.get() < 0 || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), size) != 0 || !same_user(fd.get()))
    return false;
  std::string got;
  while (got.size() < kAnswer.size()) {
    pollfd p{fd.get(), POLLIN, 0};
    if (::poll(&p, 1, ms_left(until)) <= 0) break;
    char buf[16];
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, std::size_t(n));
  }
  return got.starts_with(kAnswer);
}

}  // namespace

std::optional<RaiseListener> RaiseListener::open() {
  support::FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  sockaddr_un addr;
  socklen_t size = address_of(::getpid(), addr);
  if (fd.get() < 0 || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), size) != 0 || ::listen(fd.get(), 8) != 0) {
    support::log_warn(kLog, "[studio] No door for a second start: {}", support::system_error_text(errno));
    return std::nullopt;
  }
  return RaiseListener(std::move(fd));
}

void RaiseListener::serve_waiting(const std::function<void()>& raise) {
  for (;;) {
    support::FileDescriptor peer(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (peer.get() < 0) {
      if (errno == EINTR) continue;
      return;  // none waiting (EAGAIN), or the peer gave up meanwhile
    }
    if (!same_user(peer.get())) {
      support::log_warn(kLog, "[studio] Refused a raise request from another user");
      continue;
    }
    support::log_info(kLog, "[studio] A second start asked for the window");
    raise();
    // The answer fits any socket buffer; a peer that went away only loses it.
    ::send(peer.get(), kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL);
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
  if (holder.holder == StudioRole::Harness) return std::unexpected(holder.text());
  return std::unexpected(fmt::format("velko already runs on the data folder {}{}, but its window did not answer",
                                     folder.string(), holder.pid ? fmt::format(" (pid {})", *holder.pid) : ""));
}

}  // namespace app_lib::lib
