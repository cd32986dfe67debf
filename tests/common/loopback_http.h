// A small HTTP/1.1 server on 127.0.0.1 for tests: fixed answers per path, one
// connection at a time, on its own thread. Enough for clients that GET a file.
//
//   velko_test::LoopbackHttp server;
//   server.set("/latest.json", manifest_text);             // 200 with that body
//   server.set("/gone", "", 404);
//   std::string url = server.url("/latest.json");          // http://127.0.0.1:<port>/latest.json
//   server.requests("/latest.json");                       // how many times it was asked for
//
// Thread contract: set() and requests() from the test's thread; the server thread serves.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace velko_test {

// Binds a listening socket, then runs a thread that polls it, accepts a peer, reads the request
// head, looks up the path and writes the answer before closing that connection. The test's thread
// and the server thread share the two maps, guarded by mutex_, and the atomic stop flag. A path
// with no answer set gets 404 with an empty body, and is counted too.
class LoopbackHttp {
 public:
  LoopbackHttp() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("loopback server: cannot listen");
    // The bind asked for port 0, so the real number is known only once getsockname has written it
    // into addr.
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackHttp() {
    stop_ = true;
    // An idle loop sees the flag within about 50 ms; an exchange under way ends first. fd_ stays
    // open until the join because the thread still polls it.
    thread_.join();
    ::close(fd_);
  }
  LoopbackHttp(const LoopbackHttp&) = delete;
  LoopbackHttp& operator=(const LoopbackHttp&) = delete;

  void set(const std::string& path, std::string body, int status = 200) {
    std::lock_guard lock(mutex_);
    answers_[path] = {status, std::move(body)};
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int requests(const std::string& path) {
    std::lock_guard lock(mutex_);
    // Indexing adds a zero entry for a path not asked for yet, so this method can't be const.
    return asked_[path];
  }

 private:
  struct Answer {
    int status = 404;
    std::string body;
  };

  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) continue;
      answer(peer);
      ::close(peer);
    }
  }

  void answer(int peer) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      pollfd p{peer, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return;
      ssize_t n = ::read(peer, buf, sizeof buf);
      if (n <= 0) return;
      request.append(buf, std::size_t(n));
    }
    auto first = request.find(' ');
    auto second = request.find(' ', first + 1);
    if (first == std::string::npos || second == std::string::npos) return;
    // "GET /a?x=1 HTTP/1.1" gives "/a?x=1": the query is part of the key, so set() must include
    // it.
    std::string path = request.substr(first + 1, second - first - 1);
    Answer a;
    {
      // The answer is copied under the lock and sent after it is released, so a slow client
      // doesn't block set() or requests().
      std::lock_guard lock(mutex_);
      ++asked_[path];
      if (auto it = answers_.find(path); it != answers_.end()) a = it->second;
    }
    std::string out = "HTTP/1.1 " + std::to_string(a.status) + (a.status == 200 ? " OK" : " Error") +
                      "\r\nContent-Length: " + std::to_string(a.body.size()) + "\r\nConnection: close\r\n\r\n" + a.body;
    // One send may take only part of a long answer. MSG_NOSIGNAL turns a vanished client into an
    // error return instead of a SIGPIPE.
    for (std::size_t done = 0; done < out.size();) {
      ssize_t n = ::send(peer, out.data() + done, out.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += std::size_t(n);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, int> asked_;
  std::thread thread_;
};

}  // namespace velko_test
