// The SRT output against srt-live-transmit: a listener with a passphrase serves two
// callers (the second joining later) and refuses a wrong passphrase; a caller reaches
// a srt-live-transmit listener and notices when it goes away; callers share one local
// port, and one caller losing its listener leaves the others sending. ffprobe reads what
// the receivers wrote.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <type_traits>

#include "broadcast/encoded_worker.h"
#include "broadcast/encoders/mp3/encoder.h"
#include "broadcast/outputs/srt/output.h"
#include "test_support.h"
#include "../common/wait.h"

using namespace app_lib::broadcast;
using namespace app_lib::broadcast::outputs;
using namespace std::chrono_literals;
using broadcast_test::run;
using broadcast_test::TempHome;
using broadcast_test::tone;
namespace fs = std::filesystem;

// Its own namespace: in a unity batch its helpers never meet another file's.
namespace srt_test {

namespace {

const std::string kPass = "correct horse battery";

srt::SrtConfig srt_cfg(std::uint16_t port, bool caller, std::string passphrase = "") {
  srt::SrtConfig c;
  c.host = "127.0.0.1";
  c.passphrase = std::move(passphrase);
  c.latency_ms = 120;
  c.port = port;
  c.caller = caller;
  return c;
}

std::uint16_t free_udp_port() {
  return broadcast_test::free_port(SOCK_DGRAM);
}

// srt-live-transmit writing what it receives to `file`; killed when this goes.
class Receiver {
 public:
  Receiver(const std::string& uri, const fs::path& file) : file_(file) {
    pid_ = fork();
    if (pid_ == 0) {
      int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int null = ::open("/dev/null", O_WRONLY);
      dup2(out, 1);
      dup2(null, 2);
      execlp("srt-live-transmit", "srt-live-transmit", "-q", uri.c_str(), "file://con", nullptr);
      _exit(127);
    }
  }
  ~Receiver() { end(); }
  void end() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  std::uintmax_t size() const {
    std::error_code ec;
    auto n = fs::file_size(file_, ec);
    return ec ? 0 : n;
  }
  // Waits until the file holds `bytes` (true) or the deadline passes.
  bool wait_for(std::uintmax_t bytes, std::chrono::seconds limit = 30s) const {
    return velko_test::wait_until([&] { return size() >= bytes; }, limit);
  }
  bool exited() {
    if (pid_ <= 0) return true;
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return true;
    }
    return false;
  }

 private:
  fs::path file_;
  pid_t pid_ = -1;
};

// Sends MP3 of a tone into the output in real time from its own thread, as the
// output's worker would; counts failed sends.
class Mp3Feeder {
 public:
  explicit Mp3Feeder(srt::SrtOutput& out) : out_(out) {
    thread_ = std::thread([this] {
      encoders::mp3::Mp3Encoder enc(128, 3);
      enc.init(48000, 2);
      auto next = std::chrono::steady_clock::now();
      for (std::size_t off = 0; !stop_; off += 1024) {
        auto bytes = enc.encode(tone(1024, 440, 48000, off));
        if (!bytes.empty())
          if (auto r = out_.send_encoded(bytes); !r) {
            std::lock_guard l(m_);
            last_error_ = r.error();
            ++failures_;
          }
        next += 21333us;
        next = std::max(next, std::chrono::steady_clock::now() - 100ms);
        std::this_thread::sleep_until(next);
      }
    });
  }
  ~Mp3Feeder() { finish(); }
  // Stops feeding; the output may be stopped only after this, since both calls belong to
  // the one worker thread in the studio.
  void finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::string last_error() {
    std::lock_guard l(m_);
    return last_error_;
  }
  int failures() {
    std::lock_guard l(m_);
    return failures_;
  }

 private:
  srt::SrtOutput& out_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex m_;
  std::string last_error_;
  int failures_ = 0;
};

std::string probe(const fs::path& file) {
  return run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate", "-of", "default=nw=1",
              file.string()})
      .out;
}

}  // namespace

TEST(SrtOutput, PassphraseRulesAndSendsBeforeStart) {
  EXPECT_FALSE(srt::passphrase_problem(""));
  EXPECT_FALSE(srt::passphrase_problem(std::string(10, 'a')));
  EXPECT_FALSE(srt::passphrase_problem(std::string(79, 'a')));
  EXPECT_TRUE(srt::passphrase_problem(std::string(9, 'a')));
  EXPECT_TRUE(srt::passphrase_problem(std::string(80, 'a')));
  srt::SrtOutput out(srt_cfg(9, false, kPass));
  EXPECT_EQ(out.id(), "srt-listen://127.0.0.1:9");
  EXPECT_EQ(out.send_encoded(Bytes{1}).error(), "[srt] Output srt-listen://127.0.0.1:9 not running");
  static_assert(!std::is_base_of_v<PcmSink, srt::SrtOutput>);  // encoded only
  // Nobody listens: the connect fails with a text naming the output, never the passphrase.
  srt::SrtOutput secret(srt_cfg(free_udp_port(), true, kPass));
  auto r = secret.start();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("SRT connect to " + secret.id() + " failed: ")) << r.error();
  EXPECT_EQ(r.error().find(kPass), std::string::npos);
}

TEST(SrtOutput, ListenerServesLateJoinersAndRefusesAWrongPassphrase) {
  TempHome home;
  srt::SrtOutput out(srt_cfg(0, false, kPass));
  ASSERT_TRUE(out.start());
  const auto port = out.bound_port();
  ASSERT_NE(port, 0);
  Mp3Feeder feeder(out);
  const std::string uri = fmt::format("srt://127.0.0.1:{}?mode=caller&passphrase={}", port, kPass);
  Receiver first(uri, home / "first.mp3");
  ASSERT_TRUE(first.wait_for(48000));  // about three seconds of 128 kb/s
  Receiver second(uri, home / "second.mp3");
  ASSERT_TRUE(second.wait_for(48000));
  Receiver wrong(fmt::format("srt://127.0.0.1:{}?mode=caller&passphrase=not-the-right-one", port), home / "wrong.mp3");
  ASSERT_TRUE(second.wait_for(second.size() + 32000));  // the others go on meanwhile
  first.end();
  second.end();
  wrong.end();
  EXPECT_EQ(wrong.size(), 0u);
  EXPECT_EQ(feeder.failures(), 0) << feeder.last_error();
  for (const char* f : {"first.mp3", "second.mp3"}) {
    auto info = probe(home / f);
    EXPECT_NE(info.find("codec_name=mp3"), std::string::npos) << f << ": " << info;
    EXPECT_NE(info.find("sample_rate=48000"), std::string::npos) << f << ": " << info;
  }
  feeder.finish();
  auto t0 = std::chrono::steady_clock::now();
  out.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
}

TEST(SrtOutput, CallerReachesAListenerAndNoticesItGoing) {
  TempHome home;
  const auto port = free_udp_port();
  Receiver listener(fmt::format("srt://127.0.0.1:{}?mode=listener", port), home / "heard.mp3");
  srt::SrtOutput out(srt_cfg(port, true));
  EXPECT_EQ(out.id(), fmt::format("srt-call://127.0.0.1:{}", port));
  // The listener may need a moment to bind.
  Status started = std::unexpected(std::string("not tried"));
  for (auto end = std::chrono::steady_clock::now() + 20s; !started && std::chrono::steady_clock::now() < end;)
    started = out.start();
  ASSERT_TRUE(started) << started.error();
  {
    Mp3Feeder feeder(out);
    ASSERT_TRUE(listener.wait_for(48000));
    listener.end();
    // The connection breaks; sends answer the loss so the worker reconnects.
    velko_test::wait_until([&] { return feeder.failures() != 0; }, 30s);
    EXPECT_EQ(feeder.last_error(), "[srt] Caller connection lost on " + out.id());
  }
  auto info = probe(home / "heard.mp3");
  EXPECT_NE(info.find("codec_name=mp3"), std::string::npos) << info;
  EXPECT_NE(info.find("sample_rate=48000"), std::string::npos) << info;
  out.stop();
}

TEST(SrtOutput, CallersShareOneLocalPortAndFailAlone) {
  TempHome home;
  const auto port_a = free_udp_port();
  const auto port_b = free_udp_port();
  Receiver heard_a(fmt::format("srt://127.0.0.1:{}?mode=listener", port_a), home / "a.mp3");
  Receiver heard_b(fmt::format("srt://127.0.0.1:{}?mode=listener&passphrase={}", port_b, kPass), home / "b.mp3");
  srt::SrtOutput a(srt_cfg(port_a, true));
  srt::SrtOutput b(srt_cfg(port_b, true, kPass));
  for (auto* out : {&a, &b}) {
    Status started = std::unexpected(std::string("not tried"));
    for (auto end = std::chrono::steady_clock::now() + 20s; !started && std::chrono::steady_clock::now() < end;)
      started = out->start();
    ASSERT_TRUE(started) << out->id() << ": " << started.error();
  }
  // One multiplexer for both: the same local port (the encrypted one too).
  EXPECT_NE(a.bound_port(), 0);
  EXPECT_EQ(a.bound_port(), b.bound_port());
  {
    Mp3Feeder feed_a(a);
    Mp3Feeder feed_b(b);
    ASSERT_TRUE(heard_a.wait_for(32000));
    ASSERT_TRUE(heard_b.wait_for(32000));
    heard_a.end();
    velko_test::wait_until([&] { return feed_a.failures() != 0; }, 30s);
    EXPECT_EQ(feed_a.last_error(), "[srt] Caller connection lost on " + a.id());
    ASSERT_TRUE(heard_b.wait_for(heard_b.size() + 32000));  // b goes on meanwhile
    EXPECT_EQ(feed_b.failures(), 0) << feed_b.last_error();
  }
  a.stop();
  // A caller started again joins the port that b still holds.
  Receiver again(fmt::format("srt://127.0.0.1:{}?mode=listener", port_a), home / "again.mp3");
  Status restarted = std::unexpected(std::string("not tried"));
  for (auto end = std::chrono::steady_clock::now() + 20s; !restarted && std::chrono::steady_clock::now() < end;)
    restarted = a.start();
  ASSERT_TRUE(restarted) << restarted.error();
  EXPECT_EQ(a.bound_port(), b.bound_port());
  {
    Mp3Feeder feed_a(a);
    ASSERT_TRUE(again.wait_for(32000));
  }
  // Every caller stopped (the broadcast stopped) and one started at once: it still connects.
  a.stop();
  b.stop();
  const auto port_c = free_udp_port();
  Receiver heard_c(fmt::format("srt://127.0.0.1:{}?mode=listener", port_c), home / "c.mp3");
  srt::SrtOutput c(srt_cfg(port_c, true));
  Status started_c = std::unexpected(std::string("not tried"));
  for (auto end = std::chrono::steady_clock::now() + 20s; !started_c && std::chrono::steady_clock::now() < end;)
    started_c = c.start();
  ASSERT_TRUE(started_c) << started_c.error();
  {
    Mp3Feeder feed_c(c);
    ASSERT_TRUE(heard_c.wait_for(32000));
  }
  c.stop();
  for (const char* f : {"a.mp3", "b.mp3", "again.mp3", "c.mp3"}) {
    auto info = probe(home / f);
    EXPECT_NE(info.find("codec_name=mp3"), std::string::npos) << f << ": " << info;
  }
}

// A stop while a caller is still connecting (the far end takes its handshakes and never
// answers) is honoured at once (the stop is timed): the connect is given up, not waited out to its time-out,
// and no connect failure is left standing in the health of an output that was stopped.
TEST(SrtOutput, AStopEndsACallersConnectAtOnce) {
  broadcast_test::UdpReceiver silent;
  auto [tx, rx] = make_message_queue(64);
  auto health = std::make_shared<SharedHealth>();
  health->health = OutputHealth::make("srt", "SRT", OutputKind::Srt);
  EncodedWorkerArgs args{"srt",         "SRT",  {}, std::make_unique<srt::SrtOutput>(srt_cfg(silent.port(), true)),
                         std::move(rx), health, {}};
  std::thread worker([&args] { run_encoded_worker(std::move(args)); });
  ASSERT_EQ(tx.try_send(std::make_shared<const Bytes>()), SendResult::Accepted);  // wakes it: it starts the output
  // The caller's first handshake is here: it is connecting.
  EXPECT_FALSE(silent.drain(std::chrono::milliseconds(velko_test::scaled_deadline(10s)), 1).empty());
  const auto asked = std::chrono::steady_clock::now();
  { MessageSender closing = std::move(tx); }  // the broadcast stops
  worker.join();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
  // One 50 ms slice, with room for a loaded machine, and always below libsrt's 3 s
  // connect time-out, which a connect waited out would take.
  EXPECT_LT(took, std::min(velko_test::scaled_deadline(1000ms), std::chrono::milliseconds(2000ms)))
      << "the stop took " << took.count() << " ms";
  auto h = health->snapshot();
  EXPECT_EQ(h.state, OutputState::Stopped);
  EXPECT_FALSE(h.last_error) << *h.last_error;
  EXPECT_EQ(h.retry_count, 0u);
}

}  // namespace srt_test
