// Shared helpers of the broadcast tests: the common temporary home, running a tool
// and reading its output, generated tones, and a scripted loopback TCP server.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../common/run_tool.h"
#include "../common/temp_home.h"
#include "../common/wait.h"

namespace broadcast_test {

namespace fs = std::filesystem;

using velko_test::TempHome;

// Runs a program (argument vector, no shell) with its standard error left out; answers
// its exit status and standard output.
inline velko_test::ToolResult run(const std::vector<std::string>& argv) {
  return velko_test::run_tool(argv, {.quiet = true});
}

// Interleaved stereo sine, amplitude 0.5.
inline std::vector<float> tone(std::size_t frames, double freq = 440.0, double rate = 48000.0, std::size_t offset = 0) {
  std::vector<float> s(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    float v = static_cast<float>(0.5 * std::sin(2 * M_PI * freq * static_cast<double>(i + offset) / rate));
    s[2 * i] = v;
    s[2 * i + 1] = v;
  }
  return s;
}

// A loopback port nobody uses at the moment (SOCK_STREAM or SOCK_DGRAM).
inline std::uint16_t free_port(int type) {
  int fd = ::socket(AF_INET, type, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// A loopback UDP port that keeps every datagram it gets.
class UdpReceiver {
 public:
  UdpReceiver() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    int big = 8 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~UdpReceiver() { ::close(fd_); }
  UdpReceiver(const UdpReceiver&) = delete;
  UdpReceiver& operator=(const UdpReceiver&) = delete;
  std::uint16_t port() const { return port_; }
  // Every datagram that arrives within `quiet` of the previous one, at most `at_most`
  // of them: a stream that goes on sending would otherwise never let it return.
  std::vector<std::vector<std::uint8_t>> drain(std::chrono::milliseconds quiet = std::chrono::milliseconds(500),
                                               std::size_t at_most = SIZE_MAX) {
    std::vector<std::vector<std::uint8_t>> out;
    pollfd p{fd_, POLLIN, 0};
    while (out.size() < at_most && ::poll(&p, 1, static_cast<int>(quiet.count())) == 1) {
      std::vector<std::uint8_t> b(2048);
      auto n = ::recv(fd_, b.data(), b.size(), 0);
      if (n < 0) break;
      b.resize(static_cast<std::size_t>(n));
      out.push_back(std::move(b));
    }
    return out;
  }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

// Accepts connections on a loopback port and answers each with `reply(index, received)`.
// `received` holds what the client sent up to the first blank line (or the first line
// when `line_mode`); returning an empty text closes at once.
class ScriptedServer {
 public:
  using Reply = std::function<std::string(int index, const std::string& received)>;
  ScriptedServer(Reply reply, bool line_mode = false) : reply_(std::move(reply)), line_mode_(line_mode) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 8);
    thread_ = std::thread([this] { loop(); });
  }
  ~ScriptedServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::uint16_t port() const { return port_; }
  std::vector<std::string> requests() const {
    std::lock_guard l(m_);
    return requests_;
  }
  // Whether the server has closed that connection (it does 300 ms after the client's last byte).
  bool ended(int index) const {
    std::lock_guard l(m_);
    return done_ > index;
  }
  // Bytes received after the reply on each connection (read until the client closes).
  // Waits until that connection has ended.
  std::string trailing(int index) const {
    if (!velko_test::wait_until([&] { return ended(index); })) return {};
    std::lock_guard l(m_);
    return index < static_cast<int>(trailing_.size()) ? trailing_[index] : std::string();
  }

 private:
  void loop() {
    for (int index = 0; !stop_; ++index) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      timeval tv{2, 0};
      setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      std::string got;
      char ch;
      while (::recv(c, &ch, 1, 0) == 1) {
        got += ch;
        if (line_mode_ ? got.ends_with("\n") : got.ends_with("\r\n\r\n")) break;
      }
      std::string answer = reply_(index, got);
      {
        std::lock_guard l(m_);
        requests_.push_back(got);
      }
      if (!answer.empty()) {
        ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
        std::string rest;
        char buf[4096];
        ssize_t n;
        tv = {0, 300000};
        setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        while ((n = ::recv(c, buf, sizeof buf, 0)) > 0) rest.append(buf, static_cast<std::size_t>(n));
        std::lock_guard l(m_);
        trailing_.resize(index + 1);
        trailing_[index] = rest;
      }
      ::close(c);
      std::lock_guard l(m_);
      trailing_.resize(index + 1);
      done_ = index + 1;
    }
  }

  Reply reply_;
  bool line_mode_;
  int fd_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex m_;
  std::vector<std::string> requests_;
  std::vector<std::string> trailing_;
  int done_ = 0;
};

}  // namespace broadcast_test
