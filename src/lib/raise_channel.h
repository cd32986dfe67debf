// How a second start of the window reaches the running one: the window listens on a
// socket in the abstract namespace named after its pid (nothing on disk to go stale),
// and a connection from the same user asks it to come to the front; it answers "raised".
//
//   auto door = RaiseListener::open();                  // the window, once it holds the folder's lock
//   watch door->fd() for input -> door->serve_one([&] { present the window; });
//
//   auto raised = ask_window_to_raise(folder, 30s);     // the second start, refused the lock
//   if (!raised) { std::cerr << raised.error() << '\n'; return 101; }
//
// Thread contract: a listener belongs to one thread (the window's main thread); the
// client call blocks its caller until the answer or the deadline.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace app_lib::lib {

class RaiseListener {
 public:
  // Nothing when the socket cannot be made (logged): the window then runs without the door.
  static std::optional<RaiseListener> open();

  RaiseListener(RaiseListener&& other) noexcept;
  RaiseListener& operator=(RaiseListener&& other) noexcept;
  ~RaiseListener();

  // The listening socket (non-blocking), to watch for input.
  int fd() const { return fd_; }
  // Takes the connections waiting; for each from this user runs `raise`, then answers it.
  void serve_waiting(const std::function<void()>& raise);

 private:
  explicit RaiseListener(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Asks the window that holds `folder`'s lock to come to the front and waits for its
// answer. The error is the text to show: the holder is velko-cmd, or the window did not
// answer before the deadline.
std::expected<void, std::string> ask_window_to_raise(const std::filesystem::path& folder,
                                                     std::chrono::milliseconds deadline);

}  // namespace app_lib::lib
