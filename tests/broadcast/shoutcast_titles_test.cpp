// Shoutcast titles against a fake of a Shoutcast v1 server, which takes sources one port
// above its base port and serves admin.cgi on the base port: the title reaches the
// server (and so its listeners) through the base port, the source port never sees a
// title request (which a real server logs as a failed source login, password and all),
// and only an error status is a refusal (logged; the output's health is never touched by
// titles): a server that takes the title and closes without a word, or says nothing at
// all, took it, which ends a run of refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "broadcast/build.h"
#include "support/log.h"
#include "../common/wait.h"
#include "live_feeder.h"
#include "test_support.h"

using namespace app_lib::broadcast;
using broadcast_test::tone;
using namespace std::chrono_literals;

namespace {

int listen_on(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::uint16_t port_of(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

std::string url_decoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i] == '+' ? ' ' : s[i];
    }
  }
  return out;
}

std::string query_value(std::string_view request, std::string_view key) {
  auto at = request.find(std::string(key) + "=");
  if (at == std::string_view::npos) return {};
  at += key.size() + 1;
  auto end = request.find_first_of("& ", at);
  return url_decoded(request.substr(at, end - at));
}

// A Shoutcast v1 server: the base port serves admin.cgi, the port above takes the source.
class ShoutcastV1 {
 public:
  enum class Admin { Accept, Refuse, CloseWithoutReply, Silent };

  explicit ShoutcastV1(std::string password) : password_(std::move(password)) {
    for (int attempt = 0; attempt < 50 && source_ < 0; ++attempt) {
      base_ = listen_on(0);
      source_ = listen_on(static_cast<std::uint16_t>(port_of(base_) + 1));
      if (source_ < 0) ::close(base_);
    }
    threads_.emplace_back([this] { serve_admin(); });
    threads_.emplace_back([this] { serve_source(); });
  }
  ~ShoutcastV1() {
    stop_ = true;
    for (int fd : {base_, source_}) {
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    }
    for (auto& t : threads_) t.join();
  }
  std::uint16_t source_port() const { return port_of(source_); }
  void set(Admin mode) { mode_ = mode; }
  // The title the server's listeners get.
  std::string title() {
    std::lock_guard l(m_);
    return title_;
  }
  // The first line of every connection to the source port.
  std::vector<std::string> source_lines() {
    std::lock_guard l(m_);
    return source_lines_;
  }

 private:
  static std::string read_line(int c) {
    std::string line;
    char ch;
    while (line.size() < 4096 && ::recv(c, &ch, 1, 0) == 1 && ch != '\n') line += ch;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  template <class Serve>
  void accept_each(int listener, Serve serve) {
    std::vector<std::thread> served;
    while (!stop_) {
      int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) break;
      timeval tv{0, 100000};
      setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      served.emplace_back([this, c, serve] {
        serve(c);
        ::close(c);
      });
    }
    for (auto& t : served) t.join();
  }
  void serve_admin() {
    accept_each(base_, [this](int c) {
      std::string head;
      char ch;
      for (int idle = 0; !stop_ && !head.ends_with("\r\n\r\n") && idle < 50;) {
        if (::recv(c, &ch, 1, 0) == 1)
          head += ch;
        else
          ++idle;
      }
      if (!head.starts_with("GET /admin.cgi?") || query_value(head, "mode") != "updinfo") return;
      const Admin mode = mode_;
      const bool allowed = query_value(head, "pass") == password_ && mode != Admin::Refuse;
      if (allowed) {
        std::lock_guard l(m_);
        title_ = query_value(head, "song");
      }
      std::string reply;
      if (mode == Admin::Accept) reply = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html>OK</html>";
      if (mode == Admin::Refuse) reply = "HTTP/1.0 403 Forbidden\r\n\r\n";
      if (!reply.empty()) ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      // Silent: hold the connection until the client gives up on it.
      while (mode == Admin::Silent && !stop_ && ::recv(c, &ch, 1, 0) != 0) {
      }
    });
  }
  void serve_source() {
    accept_each(source_, [this](int c) {
      std::string line;
      for (int idle = 0; line.empty() && idle < 50 && !stop_; ++idle) line = read_line(c);
      {
        std::lock_guard l(m_);
        source_lines_.push_back(line);
      }
      if (line != password_) {
        ::send(c, "invalid password\r\n", 18, MSG_NOSIGNAL);
        return;
      }
      ::send(c, "OK2\r\nicy-caps:11\r\n\r\n", 21, MSG_NOSIGNAL);
      char buf[4096];
      for (ssize_t n = 0; !stop_ && (n = ::recv(c, buf, sizeof buf, 0)) != 0;) {
      }
    });
  }

  std::string password_;
  int base_ = -1, source_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<Admin> mode_{Admin::Accept};
  std::mutex m_;
  std::string title_;
  std::vector<std::string> source_lines_;
  std::vector<std::thread> threads_;
};

OutputHealth health_of(BroadcastPipeline& p, std::mutex& m) {
  std::lock_guard l(m);
  return p.output_health_snapshots().at(0);
}

}  // namespace

TEST(ShoutcastTitles, GoToTheBasePortAndOnlyAnErrorStatusIsARefusal) {
  app_lib::support::CaptureSink log;
  const std::string password = "sc-secret";
  ShoutcastV1 server(password);
  BroadcastCfg cfg;
  BroadcastOutputCfg o;
  o.id = "sc";
  o.label = "Shoutcast";
  o.output_type = OutputKind::Shoutcast;
  o.enabled = true;
  o.host = "127.0.0.1";
  o.port = server.source_port();
  o.password = password;
  o.stream_name = "velko v1";
  cfg.outputs.push_back(o);
  auto built = build_pipeline(cfg, 48000);
  ASSERT_TRUE(built) << built.error();
  auto& p = **built;
  std::mutex m;
  ASSERT_TRUE(p.start());
  // Packets keep coming, as on air, from a thread of their own.
  broadcast_test::Feeder feeder(p, m);
  auto title = [&](const std::string& t) {
    std::lock_guard l(m);
    p.update_metadata(t, "Velko Tests");
  };
  auto last_error = [&] { return health_of(p, m).last_error.value_or(""); };
  auto logged = [&](std::string_view text) {
    std::size_t n = 0;
    for (const auto& r : log.records()) n += r.text.find(text) != std::string::npos;
    return n;
  };
  const std::string refusal = "Shoutcast refused the metadata update: HTTP/1.0 403 Forbidden";
  const std::string taken_again = "metadata updates are taken again";
  ASSERT_TRUE(velko_test::wait_until([&] { return health_of(p, m).state == OutputState::OnAir; }, 20s)) << last_error();

  title("Taken");
  EXPECT_TRUE(velko_test::wait_until([&] { return server.title() == "Velko Tests - Taken"; }, 20s)) << server.title();

  server.set(ShoutcastV1::Admin::Refuse);
  title("Refused");
  EXPECT_TRUE(velko_test::wait_until([&] { return logged(refusal) == 1; }, 20s));
  EXPECT_EQ(server.title(), "Velko Tests - Taken");
  EXPECT_EQ(last_error(), "");

  // Taken with no answer: the run of refusals ends.
  server.set(ShoutcastV1::Admin::CloseWithoutReply);
  title("Closed");
  EXPECT_TRUE(velko_test::wait_until([&] { return server.title() == "Velko Tests - Closed"; }, 20s)) << server.title();
  EXPECT_TRUE(velko_test::wait_until([&] { return logged(taken_again) == 1; }, 20s));

  server.set(ShoutcastV1::Admin::Refuse);
  title("Refused Again");
  ASSERT_TRUE(velko_test::wait_until([&] { return logged(refusal) == 2; }, 20s));
  server.set(ShoutcastV1::Admin::Silent);
  title("Silent");
  EXPECT_TRUE(velko_test::wait_until([&] { return server.title() == "Velko Tests - Silent"; }, 20s)) << server.title();
  EXPECT_TRUE(velko_test::wait_until([&] { return logged(taken_again) == 2; }, 20s));
  EXPECT_EQ(last_error(), "");
  EXPECT_EQ(health_of(p, m).state, OutputState::OnAir);

  feeder.halt();
  p.stop();
  // The source port saw the source's password line, and no title request.
  for (const auto& line : server.source_lines()) EXPECT_EQ(line, password);
  EXPECT_FALSE(server.source_lines().empty());
}
