// Streams to a real icecast2 on loopback (started by scripts/test, or privately by the
// test that kills it) and checks what a listener gets with ffprobe and curl.
// Skips when VELKO_TEST_ICECAST_PORT is unset.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "broadcast/build.h"
#include "test_support.h"

using namespace app_lib::broadcast;
using namespace std::chrono_literals;
using broadcast_test::run;
using broadcast_test::TempHome;
using broadcast_test::tone;

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

#define REQUIRE_ICECAST() \
  if (env("VELKO_TEST_ICECAST_PORT").empty()) GTEST_SKIP() << "no icecast2 peer (run through scripts/test)"

// Feeds real-time blocks of a tone into the pipeline until stopped; counts frames fed.
class Feeder {
 public:
  Feeder(BroadcastPipeline& p, std::mutex& m) : p_(p), m_(m) {
    thread_ = std::thread([this] {
      auto next = std::chrono::steady_clock::now();
      while (!stop_) {
        AudioFrame f{tone(1024, 440, 48000, fed_), 48000, 2};
        {
          std::lock_guard l(m_);
          p_.process_frame(f);
        }
        fed_ += 1024;
        next += std::chrono::microseconds(1024 * 1000000 / 48000);
        std::this_thread::sleep_until(next);
      }
    });
  }
  ~Feeder() { halt(); }
  void halt() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::size_t fed() const { return fed_; }

 private:
  BroadcastPipeline& p_;
  std::mutex& m_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> fed_{0};
  std::thread thread_;
};

BroadcastOutputCfg icecast_out(std::uint16_t port, std::string mount, std::string password) {
  BroadcastOutputCfg o;
  o.id = "ice";
  o.label = "Icecast";
  o.output_type = "icecast";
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
  auto end = std::chrono::steady_clock::now() + t;
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return f();
}

std::string stats(std::uint16_t port) {
  return run({"curl", "-s", "-m", "3", "-u", "admin:" + env("VELKO_TEST_ICECAST_ADMIN_PASSWORD"),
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

TEST(IcecastLive, ShoutcastSourceIsPlayableFromTheMount) {
  REQUIRE_ICECAST();
  const auto port = static_cast<std::uint16_t>(std::stoi(env("VELKO_TEST_ICECAST_PORT")));
  BroadcastCfg cfg;
  BroadcastOutputCfg o;
  o.id = "sc";
  o.label = "Shoutcast";
  o.output_type = "shoutcast";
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
  wav.output_type = "wav_recorder";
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
