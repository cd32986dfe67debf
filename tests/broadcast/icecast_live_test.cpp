// Streams to a real icecast2 on loopback (started by scripts/test, or privately by the
// test that kills it) and checks what a listener gets with ffprobe and curl.
// Skips when VELKO_TEST_ICECAST_PORT is unset.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <iterator>
#include <thread>

#include "broadcast/build.h"
#include "support/log.h"
#include "support/base64.h"
#include "../common/wait.h"
#include "live_feeder.h"
#include "test_support.h"

using namespace app_lib::broadcast;
using namespace std::chrono_literals;
using broadcast_test::Feeder;
using broadcast_test::run;
using broadcast_test::TempHome;
using broadcast_test::tone;

// Its own namespace: in a unity batch its helpers never meet another file's.
namespace icecast_live_test {

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

#define REQUIRE_ICECAST() \
  if (env("VELKO_TEST_ICECAST_PORT").empty()) GTEST_SKIP() << "no icecast2 peer (run through scripts/test)"

BroadcastOutputCfg icecast_out(std::uint16_t port, std::string mount, std::string password) {
  BroadcastOutputCfg o;
  o.id = "ice";
  o.label = "Icecast";
  o.output_type = OutputKind::Icecast;
  o.enabled = true;
  o.host = "127.0.0.1";
  o.port = port;
  o.mount = std::move(mount);
  o.password = std::move(password);
  o.stream_name = "velko test";
  return o;
}

OutputHealth health(BroadcastPipeline& p, std::mutex& m, const std::string& id) {
  std::lock_guard l(m);
  for (auto& h : p.output_health_snapshots())
    if (h.id == id) return h;
  return {};
}

template <class F>
bool eventually(F f, std::chrono::milliseconds t) {
  return velko_test::wait_until(f, t, 50ms);
}

std::string stats(std::uint16_t port, const std::string& admin_password = env("VELKO_TEST_ICECAST_ADMIN_PASSWORD")) {
  return run({"curl", "-s", "-m", "3", "-u", "admin:" + admin_password,
              "http://127.0.0.1:" + std::to_string(port) + "/admin/stats"})
      .out;
}

std::string probe_stream(std::uint16_t port, const std::string& mount) {
  return run({"timeout", "15", "ffprobe", "-v", "error", "-show_entries",
              "stream=codec_name,sample_rate,channels,bit_rate", "-of", "default=nw=1",
              "http://127.0.0.1:" + std::to_string(port) + mount})
      .out;
}

// A private icecast2 for the test that kills and restarts its server.
class PrivateIcecast {
 public:
  PrivateIcecast(const std::filesystem::path& dir, std::uint16_t port) : dir_(dir), port_(port) {
    chmod(dir.parent_path().c_str(), 0711);
    std::filesystem::create_directories(dir / "log");
    chmod(dir.c_str(), 0777);
    chmod((dir / "log").c_str(), 0777);
    std::string owner =
        getuid() == 0
            ? "<security><chroot>0</chroot><changeowner><user>nobody</user><group>nogroup</group></changeowner></security>"
            : "";
    std::ofstream(dir / "icecast.xml")
        << "<icecast><limits><sources>4</sources><source-timeout>10</source-timeout></limits>"
        << "<authentication><source-password>pw</source-password><admin-user>admin</admin-user><admin-password>adm</admin-password></authentication>"
        << "<hostname>127.0.0.1</hostname><listen-socket><port>" << port
        << "</port><bind-address>127.0.0.1</bind-address></listen-socket>"
        << "<paths><basedir>/usr/share/icecast2</basedir><logdir>" << (dir / "log").string()
        << "</logdir><webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>"
        << "<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>2</loglevel></logging>"
        << owner << "</icecast>";
  }
  ~PrivateIcecast() { kill_now(); }
  // icecast2 now and then dies while it starts; a second try settles it.
  bool start() {
    for (int attempt = 0; attempt < 3; ++attempt)
      if (start_once()) return true;
    return false;
  }
  bool alive() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  bool start_once() {
    kill_now();
    pid_ = fork();
    if (pid_ == 0) {
      freopen("/dev/null", "w", stdout);
      freopen("/dev/null", "w", stderr);
      execlp("icecast2", "icecast2", "-c", (dir_ / "icecast.xml").c_str(), nullptr);
      _exit(127);
    }
    return eventually(
               [&] {
                 return run({"curl", "-fs", "-m", "1", "http://127.0.0.1:" + std::to_string(port_) + "/status.xsl"})
                            .status == 0;
               },
               5000ms) &&
           alive();
  }
  void kill_now() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  std::filesystem::path dir_;
  std::uint16_t port_;
  pid_t pid_ = -1;
};

// A pipeline built from a configuration, started and fed in real time until it goes;
// the outputs' health and the title at hand.
class LiveBroadcast {
 public:
  explicit LiveBroadcast(const BroadcastCfg& cfg) {
    auto built = build_pipeline(cfg, 48000);
    if (!built) {
      error_ = built.error();
      return;
    }
    pipeline_ = std::move(*built);
    if (auto r = pipeline_->start(); !r) {
      error_ = r.error();
      return;
    }
    feeder_ = std::make_unique<Feeder>(*pipeline_, m_);
  }
  ~LiveBroadcast() {
    feeder_.reset();
    if (pipeline_) pipeline_->stop();
  }
  // Empty once the broadcast runs.
  const std::string& error() const { return error_; }
  OutputHealth health(const std::string& id = "ice") { return icecast_live_test::health(*pipeline_, m_, id); }
  std::string last_error(const std::string& id = "ice") { return health(id).last_error.value_or(""); }
  bool on_air(const std::string& id = "ice") {
    return eventually([&] { return health(id).state == OutputState::OnAir; }, 5000ms);
  }
  void title(const std::string& title, const std::string& artist = "Velko Tests") {
    std::lock_guard l(m_);
    pipeline_->update_metadata(title, artist);
  }

 private:
  std::unique_ptr<BroadcastPipeline> pipeline_;
  std::mutex m_;
  std::unique_ptr<Feeder> feeder_;
  std::string error_;
};

// Stands between the studio and a real icecast2: source connections and listeners pass
// through; the admin page's metadata requests pass, get no answer at all (an
// unresponsive admin page), or pass with wrong credentials (the real server refuses).
class AdminGate {
 public:
  enum class Mode { Pass, Stall, WrongCredentials };
  explicit AdminGate(std::uint16_t upstream) : upstream_(upstream) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(listener_, 16);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~AdminGate() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    acceptor_.join();
    std::lock_guard l(m_);
    for (auto& t : served_) t.join();
    for (int fd : held_) ::close(fd);
  }
  std::uint16_t port() const { return port_; }
  void set(Mode m) { mode_ = m; }

 private:
  void accept_loop() {
    while (!stop_) {
      int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      std::lock_guard l(m_);
      served_.emplace_back([this, c] { serve(c); });
    }
  }
  void serve(int client) {
    std::string head;
    char ch;
    while (head.size() < 16384 && !head.ends_with("\r\n\r\n") && ::recv(client, &ch, 1, 0) == 1) head += ch;
    if (head.starts_with("GET /admin/metadata")) {
      if (mode_ == Mode::Stall) {
        std::lock_guard l(m_);
        held_.push_back(client);  // never answered; closed when the gate goes
        return;
      }
      if (mode_ == Mode::WrongCredentials) {
        auto at = head.find("Authorization: Basic ");
        auto end = head.find("\r\n", at);
        if (at != std::string::npos)
          head.replace(at, end - at, "Authorization: Basic " + app_lib::support::base64_encode("source:wrong"));
      }
    }
    int up = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(upstream_);
    if (::connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::send(up, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size()))
      pump(client, up);
    ::close(up);
    ::close(client);
  }
  // Copies both ways until one side closes or the gate goes.
  void pump(int a, int b) {
    char buf[16384];
    while (!stop_) {
      pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
      if (::poll(p, 2, 100) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
        if (n <= 0 || ::send(p[1 - i].fd, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) return;
      }
    }
  }

  std::uint16_t upstream_;
  std::uint16_t port_ = 0;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<Mode> mode_{Mode::Pass};
  std::thread acceptor_;
  std::mutex m_;
  std::vector<std::thread> served_;
  std::vector<int> held_;
};

// A listener of a mount that asks for ICY metadata and keeps the latest StreamTitle and
// the whole block it came in (padding cut off).
class IcyListener {
 public:
  IcyListener(std::uint16_t port, const std::string& mount) {
    thread_ = std::thread([this, port, mount] { listen(port, mount); });
  }
  ~IcyListener() {
    stop_ = true;
    thread_.join();
  }
  std::string title() {
    std::lock_guard l(m_);
    return title_;
  }
  std::string block() {
    std::lock_guard l(m_);
    return block_;
  }

 private:
  // Reads `n` bytes (false when the stream ends or the listener goes).
  bool read_exactly(int fd, char* out, std::size_t n) {
    for (std::size_t got = 0; got < n;) {
      pollfd p{fd, POLLIN, 0};
      if (stop_) return false;
      if (::poll(&p, 1, 100) <= 0) continue;
      ssize_t r = ::recv(fd, out + got, n - got, 0);
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  }
  void listen(std::uint16_t port, const std::string& mount) {
    // A listener that got nothing (the source not there yet) comes again.
    while (!stop_) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(port);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const std::string request = "GET " + mount + " HTTP/1.0\r\nIcy-MetaData: 1\r\nUser-Agent: velko-test\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::string head;
        char ch;
        while (head.size() < 16384 && !head.ends_with("\r\n\r\n") && read_exactly(fd, &ch, 1)) head += ch;
        std::string lower = head;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        const auto at = lower.find("icy-metaint:");
        const std::size_t interval = at == std::string::npos ? 0 : std::stoul(head.substr(at + 12));
        std::vector<char> audio(interval);
        while (interval > 0 && read_exactly(fd, audio.data(), interval)) {
          unsigned char blocks = 0;
          if (!read_exactly(fd, reinterpret_cast<char*>(&blocks), 1)) break;
          std::string meta(blocks * 16u, '\0');
          if (!read_exactly(fd, meta.data(), meta.size())) break;
          const auto start = meta.find("StreamTitle='");
          const auto end = start == std::string::npos ? start : meta.find("';", start);
          if (end != std::string::npos) {
            std::lock_guard l(m_);
            title_ = meta.substr(start + 13, end - start - 13);
            block_ = meta.substr(0, meta.find_last_not_of('\0') + 1);
          }
        }
      }
      ::close(fd);
      for (int i = 0; i < 5 && !stop_; ++i) ::poll(nullptr, 0, 100);
    }
  }

  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::string title_;
  std::string block_;
  std::thread thread_;
};

std::uint16_t free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

}  // namespace

TEST(IcecastLive, Mp3StreamReachesListenersWithTitleAndGoesAwayOnStop) {
  REQUIRE_ICECAST();
  const auto port = static_cast<std::uint16_t>(std::stoi(env("VELKO_TEST_ICECAST_PORT")));
  BroadcastCfg cfg;
  cfg.outputs.push_back(icecast_out(port, "/live-test.mp3", env("VELKO_TEST_ICECAST_SOURCE_PASSWORD")));
  auto built = build_pipeline(cfg, 48000);
  ASSERT_TRUE(built) << built.error();
  auto& p = **built;
  std::mutex m;
  ASSERT_TRUE(p.start());
  Feeder feeder(p, m);
  ASSERT_TRUE(eventually([&] { return health(p, m, "ice").state == OutputState::OnAir; }, 5000ms))
      << health(p, m, "ice").last_error.value_or("");
  {
    std::lock_guard l(m);
    p.update_metadata("Tone Four Forty", "Velko Tests");
  }
  auto info = probe_stream(port, "/live-test.mp3");
  EXPECT_NE(info.find("codec_name=mp3"), std::string::npos) << info;
  EXPECT_NE(info.find("sample_rate=48000"), std::string::npos) << info;
  EXPECT_NE(info.find("channels=2"), std::string::npos) << info;
  EXPECT_NE(info.find("bit_rate=128000"), std::string::npos) << info;
  EXPECT_TRUE(
      eventually([&] { return stats(port).find("Velko Tests - Tone Four Forty") != std::string::npos; }, 5000ms));
  EXPECT_GT(health(p, m, "ice").bytes_sent, 10000u);
  feeder.halt();
  p.stop();
  EXPECT_TRUE(eventually([&] { return stats(port).find("/live-test.mp3") == std::string::npos; }, 5000ms));
}

TEST(IcecastLive, WrongPasswordFailsRedactedAfterThreeAttempts) {
  REQUIRE_ICECAST();
  const auto port = static_cast<std::uint16_t>(std::stoi(env("VELKO_TEST_ICECAST_PORT")));
  BroadcastCfg cfg;
  cfg.outputs.push_back(icecast_out(port, "/refused.mp3", "not-the-password"));
  auto built = build_pipeline(cfg, 48000);
  ASSERT_TRUE(built);
  auto& p = **built;
  std::mutex m;
  ASSERT_TRUE(p.start());
  ASSERT_TRUE(eventually([&] { return health(p, m, "ice").state == OutputState::Failed; }, 10000ms));
  auto h = health(p, m, "ice");
  EXPECT_EQ(h.retry_count, 3u);
  EXPECT_TRUE(h.last_error->starts_with("Icecast rejected source: HTTP/1.0 401")) << *h.last_error;
  p.stop();
}

// (The one test that uses the Shoutcast-compatible mount: tests run side by side.)
TEST(IcecastLive, ShoutcastSourceIsPlayableFromTheMountAndItsTitlesReachListeners) {
  REQUIRE_ICECAST();
  const auto port = static_cast<std::uint16_t>(std::stoi(env("VELKO_TEST_ICECAST_PORT")));
  BroadcastCfg cfg;
  BroadcastOutputCfg o;
  o.id = "sc";
  o.label = "Shoutcast";
  o.output_type = OutputKind::Shoutcast;
  o.enabled = true;
  o.host = "127.0.0.1";
  o.port = static_cast<std::uint16_t>(std::stoi(env("VELKO_TEST_ICECAST_SHOUTCAST_PORT")));
  o.password = env("VELKO_TEST_ICECAST_SOURCE_PASSWORD");
  o.stream_name = "velko shoutcast";
  cfg.outputs.push_back(o);
  auto built = build_pipeline(cfg, 48000);
  ASSERT_TRUE(built);
  auto& p = **built;
  std::mutex m;
  ASSERT_TRUE(p.start());
  Feeder feeder(p, m);
  ASSERT_TRUE(eventually([&] { return health(p, m, "sc").state == OutputState::OnAir; }, 5000ms))
      << health(p, m, "sc").last_error.value_or("");
  auto info = probe_stream(port, env("VELKO_TEST_ICECAST_SHOUTCAST_MOUNT"));
  EXPECT_NE(info.find("codec_name=mp3"), std::string::npos) << info;
  EXPECT_NE(info.find("channels=2"), std::string::npos) << info;
  // Titles go to admin.cgi on the listener port, one below the port the source connects
  // to, and reach the mount's listeners; each new title replaces the last.
  IcyListener listener(port, env("VELKO_TEST_ICECAST_SHOUTCAST_MOUNT"));
  for (const char* song : {"First Song", "Second Song"}) {
    {
      std::lock_guard l(m);
      p.update_metadata(song, "Velko Tests");
    }
    const std::string want = std::string("Velko Tests - ") + song;
    EXPECT_TRUE(eventually([&] { return listener.title() == want; }, 30000ms))
        << "the listener has '" << listener.title() << "'";
  }
  EXPECT_EQ(health(p, m, "sc").last_error.value_or(""), "");
  EXPECT_EQ(health(p, m, "sc").state, OutputState::OnAir);
  feeder.halt();
  p.stop();
}

TEST(IcecastLive, ServerLossReconnectsWhileTheWavRecorderKeepsWriting) {
  REQUIRE_ICECAST();
  TempHome home;
  const auto port = free_port();
  PrivateIcecast server(home / "ice", port);
  ASSERT_TRUE(server.start());
  BroadcastCfg cfg;
  cfg.outputs.push_back(icecast_out(port, "/resilient.mp3", "pw"));
  BroadcastOutputCfg wav;
  wav.id = "wav";
  wav.label = "Recorder";
  wav.output_type = OutputKind::WavRecorder;
  wav.enabled = true;
  wav.output_dir = (home / "rec").string();
  wav.file_path = "take.wav";
  cfg.outputs.push_back(wav);
  auto built = build_pipeline(cfg, 48000);
  ASSERT_TRUE(built) << built.error();
  auto& p = **built;
  std::mutex m;
  ASSERT_TRUE(p.start());
  Feeder feeder(p, m);
  ASSERT_TRUE(eventually([&] { return health(p, m, "ice").state == OutputState::OnAir; }, 5000ms));
  server.kill_now();
  EXPECT_TRUE(eventually([&] { return health(p, m, "ice").state == OutputState::Reconnecting; }, 5000ms));
  EXPECT_EQ(health(p, m, "wav").state, OutputState::OnAir);
  ASSERT_TRUE(server.start());
  EXPECT_TRUE(eventually(
      [&] {
        if (!server.alive()) server.start();
        return health(p, m, "ice").state == OutputState::OnAir;
      },
      20000ms))
      << health(p, m, "ice").last_error.value_or("");
  EXPECT_GE(health(p, m, "ice").reconnect_count, 1u);
  feeder.halt();
  p.stop();
  // Every block fed reached the file: no gap while the server was away.
  auto frames = run({"ffprobe", "-v", "error", "-show_entries", "stream=duration_ts", "-of", "csv=p=0",
                     (home / "rec/take.wav").string()})
                    .out;
  EXPECT_EQ(frames, std::to_string(feeder.fed()) + "\n");
}

// A title waits for the admin page on a thread of its own: an admin page that never
// answers costs the stream nothing (before, each title held the stream up for seconds
// and a full queue's worth of audio was dropped). Its silence and a refusal by the real
// server are logged, once per run of failures, and never touch the output's health.
TEST(IcecastLive, AnUnansweredOrRefusedTitleCostsNoAudioAndLeavesTheHealthAlone) {
  REQUIRE_ICECAST();
  app_lib::support::CaptureSink log;
  auto logged = [&](std::string_view text) {
    std::size_t n = 0;
    for (const auto& r : log.records()) n += r.text.find(text) != std::string::npos;
    return n;
  };
  const auto port = static_cast<std::uint16_t>(std::stoi(env("VELKO_TEST_ICECAST_PORT")));
  AdminGate gate(port);
  BroadcastCfg cfg;
  cfg.outputs.push_back(icecast_out(gate.port(), "/gated.mp3", env("VELKO_TEST_ICECAST_SOURCE_PASSWORD")));
  LiveBroadcast live(cfg);
  ASSERT_EQ(live.error(), "");
  ASSERT_TRUE(live.on_air()) << live.last_error();

  gate.set(AdminGate::Mode::Stall);
  const auto before = live.health().bytes_sent;
  live.title("Stalled One");
  live.title("Stalled Two");
  // Three seconds of 128 kb/s stream while the admin page says nothing.
  ASSERT_TRUE(eventually([&] { return live.health().bytes_sent >= before + 3 * 16000; }, 20000ms));
  EXPECT_EQ(live.health().dropped_frames, 0u);
  EXPECT_EQ(live.health().state, OutputState::OnAir);
  EXPECT_TRUE(eventually([&] { return logged("Icecast metadata update failed: no answer within 2 s") == 1; }, 10000ms));
  EXPECT_EQ(live.last_error(), "");

  gate.set(AdminGate::Mode::Pass);
  live.title("Accepted");
  EXPECT_TRUE(eventually([&] { return stats(port).find("Velko Tests - Accepted") != std::string::npos; }, 5000ms));
  EXPECT_TRUE(eventually([&] { return logged("metadata updates are taken again") == 1; }, 10000ms));

  gate.set(AdminGate::Mode::WrongCredentials);
  live.title("Refused");
  EXPECT_TRUE(eventually([&] { return logged("Icecast refused the metadata update: HTTP/1.0 401") == 1; }, 10000ms));
  EXPECT_EQ(live.last_error(), "");
  EXPECT_EQ(live.health().state, OutputState::OnAir);
  EXPECT_EQ(live.health().dropped_frames, 0u);
}

// Listeners of an MP3 mount read one StreamTitle holding the title alone, whatever the
// tag holds (what would end the field and start another, line breaks, more than a
// metadata block carries, which the server would drop whole); the status page shows a
// title that is not ASCII as it is.
TEST(IcecastLive, ListenersGetTheTitleAsATitleAlone) {
  REQUIRE_ICECAST();
  const auto port = static_cast<std::uint16_t>(std::stoi(env("VELKO_TEST_ICECAST_PORT")));
  BroadcastCfg cfg;
  cfg.outputs.push_back(icecast_out(port, "/titles.mp3", env("VELKO_TEST_ICECAST_SOURCE_PASSWORD")));
  LiveBroadcast live(cfg);
  ASSERT_EQ(live.error(), "");
  ASSERT_TRUE(live.on_air()) << live.last_error();
  IcyListener listener(port, "/titles.mp3");
  struct {
    std::string title;
    std::string heard;
  } cases[] = {
      {"Intro';StreamUrl='http://evil.example/';", "Intro' ;StreamUrl='http://evil.example/' ;"},
      {"Line\r\nBreak\tHere", "LineBreakHere"},
  };
  for (const auto& c : cases) {
    live.title(c.title, "");
    EXPECT_TRUE(eventually([&] { return listener.title() == c.heard; }, 30000ms))
        << "the listener has '" << listener.block() << "'";
    EXPECT_EQ(listener.block(), "StreamTitle='" + c.heard + "';");
  }
  // More than a request to the server carries: shortened, not lost.
  const std::string overlong(5000, 'x');
  live.title(overlong, "");
  EXPECT_TRUE(eventually([&] { return listener.title().starts_with("xxx"); }, 30000ms))
      << "the listener has '" << listener.block() << "'";
  const auto heard = listener.title();
  EXPECT_TRUE(overlong.starts_with(heard));
  EXPECT_GT(heard.size(), 3500u);
  EXPECT_EQ(listener.block(), "StreamTitle='" + heard + "';");

  // The status page (XML, which may write the character as a reference) shows the ö.
  live.title("Ace of Spades", "Mot\xC3\xB6rhead");
  EXPECT_TRUE(eventually(
      [&] {
        const auto page = stats(port);
        return page.find("Mot\xC3\xB6rhead - Ace of Spades") != std::string::npos ||
               page.find("Mot&#xF6;rhead - Ace of Spades") != std::string::npos;
      },
      10000ms))
      << stats(port);
}

// The server forgets the title with the source connection: once the output is back on
// air the current title is announced again, without waiting for the next track.
TEST(IcecastLive, TheTitleIsAnnouncedAgainWhenTheServerIsBack) {
  REQUIRE_ICECAST();
  TempHome home;
  const auto port = free_port();
  PrivateIcecast server(home / "ice", port);
  ASSERT_TRUE(server.start());
  BroadcastCfg cfg;
  cfg.outputs.push_back(icecast_out(port, "/titled.mp3", "pw"));
  LiveBroadcast live(cfg);
  ASSERT_EQ(live.error(), "");
  ASSERT_TRUE(live.on_air()) << live.last_error();
  live.title("Before The Break");
  const std::string title = "Velko Tests - Before The Break";
  ASSERT_TRUE(eventually([&] { return stats(port, "adm").find(title) != std::string::npos; }, 5000ms));
  server.kill_now();
  EXPECT_TRUE(eventually([&] { return live.health().state == OutputState::Reconnecting; }, 5000ms));
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(eventually(
      [&] {
        if (!server.alive()) server.start();
        return live.health().state == OutputState::OnAir && live.health().reconnect_count >= 1;
      },
      20000ms))
      << live.last_error();
  EXPECT_TRUE(eventually([&] { return stats(port, "adm").find(title) != std::string::npos; }, 10000ms))
      << stats(port, "adm");
}

// LAME, left alone, resamples low bit rates (32 kb/s went out at a lower rate, announced
// as 48000): every accepted bit rate goes out at the engine's rate, as announced.
TEST(IcecastLive, LowBitRatesGoOutAtTheStudioRateAsAnnounced) {
  REQUIRE_ICECAST();
  const auto port = static_cast<std::uint16_t>(std::stoi(env("VELKO_TEST_ICECAST_PORT")));
  for (std::uint32_t kbps : {32u, 64u}) {
    SCOPED_TRACE(std::to_string(kbps) + " kb/s");
    const std::string mount = "/low-" + std::to_string(kbps) + ".mp3";
    BroadcastCfg cfg;
    cfg.encoder.bitrate_kbps = kbps;
    cfg.outputs.push_back(icecast_out(port, mount, env("VELKO_TEST_ICECAST_SOURCE_PASSWORD")));
    LiveBroadcast live(cfg);
    ASSERT_EQ(live.error(), "");
    ASSERT_TRUE(live.on_air()) << live.last_error();
    auto info = probe_stream(port, mount);
    EXPECT_NE(info.find("sample_rate=48000"), std::string::npos) << info;
    EXPECT_NE(info.find("bit_rate=" + std::to_string(kbps * 1000)), std::string::npos) << info;
    auto announced = stats(port);
    EXPECT_NE(announced.find("ice-samplerate=48000;ice-bitrate=" + std::to_string(kbps) + ";"), std::string::npos)
        << announced;
  }
  BroadcastCfg cfg;
  cfg.encoder.bitrate_kbps = 7;
  cfg.outputs.push_back(icecast_out(port, "/seven.mp3", env("VELKO_TEST_ICECAST_SOURCE_PASSWORD")));
  LiveBroadcast clamped(cfg);
  ASSERT_EQ(clamped.error(), "");  // below the range: the lowest rate, as announced
  ASSERT_TRUE(clamped.on_air()) << clamped.last_error();
  auto info = probe_stream(port, "/seven.mp3");
  EXPECT_NE(info.find("bit_rate=32000"), std::string::npos) << info;
  EXPECT_NE(stats(port).find("ice-samplerate=48000;ice-bitrate=32;"), std::string::npos) << stats(port);
}

TEST(IcecastLive, OpusInOggReachesListenersAsAnnounced) {
  REQUIRE_ICECAST();
  TempHome home;
  const auto port = static_cast<std::uint16_t>(std::stoi(env("VELKO_TEST_ICECAST_PORT")));
  BroadcastCfg cfg;
  cfg.encoder.encoder_type = EncoderKind::Opus;
  cfg.encoder.bitrate_kbps = 96;
  cfg.outputs.push_back(icecast_out(port, "/live-test.opus", env("VELKO_TEST_ICECAST_SOURCE_PASSWORD")));
  LiveBroadcast live(cfg);
  ASSERT_EQ(live.error(), "");
  ASSERT_TRUE(live.on_air()) << live.last_error();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/live-test.opus";
  auto info = probe_stream(port, "/live-test.opus");
  EXPECT_NE(info.find("codec_name=opus"), std::string::npos) << info;
  EXPECT_NE(info.find("sample_rate=48000"), std::string::npos) << info;
  EXPECT_NE(info.find("channels=2"), std::string::npos) << info;
  // Fifteen seconds as a listener gets them: the server hands a new listener the header
  // pages first.
  const auto capture = home / "capture.opus";
  // On a loaded machine a listener can come while the source reconnects; a listener that
  // got nothing tries again.
  ASSERT_TRUE(eventually(
      [&] {
        run({"curl", "-s", "-m", "15", "-o", capture.string(), url});
        std::error_code ec;
        return std::filesystem::file_size(capture, ec) > 4096 && !ec;
      },
      60000ms))
      << "no listener got the stream";
  auto details = run({"opusinfo", capture.string()});
  EXPECT_NE(details.out.find("Pre-skip: 3840"), std::string::npos) << details.out;
  EXPECT_NE(details.out.find("Encoded with velko-desktop"), std::string::npos) << details.out;
  // A capture cut off mid-stream has no end-of-stream page; any other warning is a fault.
  std::string warnings = details.out;
  for (std::size_t at; (at = warnings.find("WARNING: EOS not set")) != std::string::npos;) warnings.erase(at, 20);
  EXPECT_EQ(warnings.find("WARNING"), std::string::npos) << details.out;
  EXPECT_EQ(details.out.find("ERROR"), std::string::npos) << details.out;
  EXPECT_GT(live.health().bytes_sent, 10000u);
}

}  // namespace icecast_live_test

namespace icecast_live_test {

// An Ogg mount's titles travel in the stream: each change begins a new chained link (a
// new serial number, OpusHead and OpusTags with the title), which a listener reads in the
// comments, while the audio goes straight on.
TEST(IcecastLive, AnOggTitleChangeBeginsAChainedLinkAndTheAudioGoesOn) {
  REQUIRE_ICECAST();
  TempHome home;
  const auto port = static_cast<std::uint16_t>(std::stoi(env("VELKO_TEST_ICECAST_PORT")));
  BroadcastCfg cfg;
  cfg.encoder.encoder_type = EncoderKind::Opus;
  cfg.encoder.bitrate_kbps = 96;
  cfg.outputs.push_back(icecast_out(port, "/chained.opus", env("VELKO_TEST_ICECAST_SOURCE_PASSWORD")));
  LiveBroadcast live(cfg);
  ASSERT_EQ(live.error(), "");
  ASSERT_TRUE(live.on_air()) << live.last_error();
  const auto capture = home / "chained.opus";
  std::thread listener([&] {
    run({"curl", "-s", "-m", "12", "-o", capture.string(),
         "http://127.0.0.1:" + std::to_string(port) + "/chained.opus"});
  });
  ASSERT_TRUE(eventually(
      [&] {
        std::error_code ec;
        return std::filesystem::file_size(capture, ec) > 8192 && !ec;
      },
      20000ms));
  // Each title reaches the listener in the stream itself (icecast2 2.4 takes no title
  // for an Ogg mount from its admin page).
  for (const char* song : {"Chained Song", "Second Link"}) {
    live.title(song);
    const std::string comment = std::string("TITLE=") + song;
    EXPECT_TRUE(eventually(
        [&] {
          std::ifstream in(capture, std::ios::binary);
          const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
          return got.find(comment) != std::string::npos;
        },
        10000ms))
        << song;
  }
  listener.join();

  auto details = run({"opusinfo", capture.string()});
  std::size_t links = 0;
  for (std::size_t at = 0; (at = details.out.find("New logical stream", at)) != std::string::npos; ++at) ++links;
  EXPECT_EQ(links, 3u) << details.out;
  EXPECT_NE(details.out.find("TITLE=Chained Song"), std::string::npos) << details.out;
  EXPECT_NE(details.out.find("TITLE=Second Link"), std::string::npos) << details.out;
  EXPECT_NE(details.out.find("ARTIST=Velko Tests"), std::string::npos) << details.out;
  // Only the last link, cut off by the listener, lacks its end of stream.
  std::string warnings = details.out;
  for (std::size_t at; (at = warnings.find("WARNING: EOS not set")) != std::string::npos;) warnings.erase(at, 20);
  EXPECT_EQ(warnings.find("WARNING"), std::string::npos) << details.out;
  EXPECT_EQ(details.out.find("ERROR"), std::string::npos) << details.out;
  // Decoded across both changes without an error, as long as the links' lengths together
  // (no gap and no overlap at a change).
  auto decoded =
      run({"ffmpeg", "-v", "error", "-xerror", "-i", capture.string(), "-f", "s16le", "-ac", "2", "-ar", "48000", "-"});
  EXPECT_EQ(decoded.status, 0);
  double total = 0;
  for (std::size_t at = 0; (at = details.out.find("Playback length: ", at)) != std::string::npos;) {
    at += 17;
    const auto m = details.out.find('m', at);
    const auto colon = details.out.find(':', m);
    total += std::stod(details.out.substr(at, m - at)) * 60 + std::stod(details.out.substr(colon + 1));
  }
  const double seconds = static_cast<double>(decoded.out.size()) / (48000.0 * 4);
  EXPECT_GT(seconds, 5.0);
  EXPECT_NEAR(seconds, total, 0.1) << details.out;
}

}  // namespace icecast_live_test
