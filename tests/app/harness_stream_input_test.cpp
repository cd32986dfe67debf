// Network stream inputs through velko-cmd: an MP3 stream at 44.1 kHz from the test's
// icecast2 peer on an input slot moves its meters and reaches the programme at the
// right pitch, the server sees the studio's User-Agent, and the failures (missing
// mount, a wrong password, self-signed certificate, bad scheme) are told without the
// address's password.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "../common/pulse_support.h"
#include "../common/run_tool.h"
#include "../common/velko_cmd.h"

namespace fs = std::filesystem;
using velko_test::Json;

// Its own namespace: in a unity batch its helpers never meet another file's.
namespace harness_stream_input_test {

namespace {

using velko_test::tail_rms;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// A program running beside the test until the object goes; its first output line is kept.
class Background {
 public:
  explicit Background(std::vector<std::string> argv) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  ~Background() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    if (out_ >= 0) ::close(out_);
  }
  bool ok() const { return pid_ > 0; }
  std::string first_line() {
    std::string line;
    char c;
    while (::read(out_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

 private:
  pid_t pid_ = 0;
  int out_ = -1;
};

// The frequency of the strongest component between `lo` and `hi` Hz in `frames` frames of
// the left channel from frame `from`, scanned in 0.05 Hz steps (Hann-windowed DFT).
double peak_frequency(const std::vector<float>& s, std::size_t from, std::size_t frames, double lo, double hi) {
  double best = 0, best_hz = 0;
  for (double hz = lo; hz <= hi; hz += 0.05) {
    double re = 0, im = 0;
    for (std::size_t i = 0; i < frames; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(frames - 1));
      const double ph = 2 * std::numbers::pi * hz * double(i) / 48000.0;
      re += w * s[2 * (from + i)] * std::cos(ph);
      im += w * s[2 * (from + i)] * std::sin(ph);
    }
    if (re * re + im * im > best) best = re * re + im * im, best_hz = hz;
  }
  return best_hz;
}

std::string output_of(const velko_test::VelkoCmd& cmd) {
  std::string all;
  for (const auto& t : cmd.texts()) all += t + "\n";
  return all;
}

// The mount is listed on the server's status page.
bool mount_up(const std::string& port, const std::string& mount) {
  auto status = velko_test::run_tool({"curl", "-fs", "-m", "2", "http://127.0.0.1:" + port + "/status-json.xsl"},
                                     {.quiet = true});
  return status.out.find(mount) != std::string::npos;
}

}  // namespace

TEST(StreamInputThroughHarness, IcecastMp3ReachesTheProgrammeAtItsPitchAndFailuresAreTold) {
  VELKO_REQUIRE_PULSE();
  const std::string port = env("VELKO_TEST_ICECAST_PORT");
  if (port.empty()) GTEST_SKIP() << "no icecast2 peer (run through scripts/test)";
  const std::string mount = "/velko-mic-" + std::to_string(getpid()) + ".mp3";
  Background source({"ffmpeg",
                     "-hide_banner",
                     "-loglevel",
                     "error",
                     "-re",
                     "-f",
                     "lavfi",
                     "-i",
                     "sine=frequency=1000:sample_rate=44100",
                     "-ac",
                     "2",
                     "-c:a",
                     "libmp3lame",
                     "-b:a",
                     "128k",
                     "-content_type",
                     "audio/mpeg",
                     "-f",
                     "mp3",
                     "icecast://source:" + env("VELKO_TEST_ICECAST_SOURCE_PASSWORD") + "@127.0.0.1:" + port + mount});
  ASSERT_TRUE(source.ok());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!mount_up(port, mount) && std::chrono::steady_clock::now() < until) {
  }
  ASSERT_TRUE(mount_up(port, mount));

  velko_test::OwnSink programme("StreamProg");
  ASSERT_TRUE(programme.ok());
  velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-stream");
  const fs::path log = home / "stderr.log";
  velko_test::VelkoCmd cmd(home, {.stderr_log = log, .env = {{"VELKO_LOG", "debug"}}});
  ASSERT_EQ(cmd.call("select_output_device", {{"deviceId", programme.description()}})["ok"], nullptr);
  cmd.call("set_mon_enabled", {{"enabled", true}});

  const std::string secret = "pw" + std::to_string(getpid()) + "secret";
  const std::string url = "http://listener:" + secret + "@127.0.0.1:" + port + mount;
  // The answer comes at once; the outcome follows as an event.
  EXPECT_EQ(cmd.call("open_mic", {{"slotId", "mic3"}, {"deviceName", url}})["ok"], nullptr);
  auto opened = cmd.wait_event("mic-state-changed", {}, std::chrono::seconds(60));
  ASSERT_TRUE(opened) << output_of(cmd);
  EXPECT_EQ(opened->dump(), R"({"slot":"mic3","state":"open","device_name":"http://[REDACTED]@127.0.0.1:)" + port +
                                mount + R"(","sample_rate":48000,"channels":2})");
  // Meters move once the prefill has come.
  double level = 0;
  const auto meter_until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (level < 0.05 && std::chrono::steady_clock::now() < meter_until) {
    Json m = cmd.call("get_meter");
    if (m.contains("ok")) level = m["ok"]["mic3_l"].get<double>();
  }
  EXPECT_GT(level, 0.05);

  // The pitch of three one-second stretches, the middle one taken: a block the loaded
  // sound server drops now and then blurs the stretch it falls in, not the other two.
  auto heard = velko_test::record_source(programme.monitor(), [](const std::vector<float>& s) {
    return s.size() / 2 > 4 * 48000 && tail_rms(s, 0, 3 * 48000) > 0.03;
  });
  ASSERT_GT(tail_rms(heard, 0, 3 * 48000), 0.03);  // lavfi's sine is at 1/8 of full scale
  std::vector<double> pitches;
  for (std::size_t k = 1; k <= 3; ++k)
    pitches.push_back(peak_frequency(heard, heard.size() / 2 - k * 48000, 48000, 990.0, 1010.0));
  std::sort(pitches.begin(), pitches.end());
  EXPECT_NEAR(pitches[1], 1000.0, 1.0) << pitches[0] << " " << pitches[1] << " " << pitches[2] << " Hz";

  // The server lists the studio as a client by its User-Agent.
  auto clients =
      velko_test::run_tool({"curl", "-fs", "-m", "5", "-u", "admin:" + env("VELKO_TEST_ICECAST_ADMIN_PASSWORD"),
                            "http://127.0.0.1:" + port + "/admin/listclients?mount=" + mount});
  EXPECT_NE(clients.out.find("velko-studio/0.21.1 (Desktop Broadcast Engine)"), std::string::npos) << clients.out;

  // Failures: a missing mount, a certificate nobody signed, a scheme that is not http(s).
  // Its query holds a token: every value of it is hidden wherever the address is told.
  EXPECT_EQ(cmd.call("open_mic", {{"slotId", "mic4"},
                                  {"deviceName", "http://127.0.0.1:" + port + "/none.mp3?token=" + secret + "&" +
                                                     secret + "&&id=" + secret + "#top"}})["ok"],
            nullptr);
  auto missing = cmd.wait_event(
      "mic-state-changed", [](const Json& p) { return p["slot"] == "mic4"; }, std::chrono::seconds(60));
  ASSERT_TRUE(missing);
  EXPECT_EQ((*missing)["state"], "error");
  EXPECT_EQ((*missing)["device_name"],
            "http://127.0.0.1:" + port + "/none.mp3?token=[REDACTED]&[REDACTED]&&id=[REDACTED]#top");
  EXPECT_EQ((*missing)["error"], "Stream connection failed: HTTP error 404 Not Found: Not Found");

  // A wrong password: the server's admin pages take listener-style credentials and refuse these.
  cmd.call("open_mic",
           {{"slotId", "mic7"}, {"deviceName", "http://admin:" + secret + "@127.0.0.1:" + port + "/admin/stats"}});
  auto refused = cmd.wait_event(
      "mic-state-changed", [](const Json& p) { return p["slot"] == "mic7"; }, std::chrono::seconds(60));
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)["state"], "error");
  EXPECT_EQ((*refused)["error"], "Stream connection failed: HTTP error 401 Unauthorized: Unauthorized");

  const fs::path key = home / "key.pem", cert = home / "cert.pem";
  ASSERT_EQ(velko_test::run_tool({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key.string(),
                                  "-out", cert.string(), "-days", "1", "-subj", "/CN=127.0.0.1"},
                                 {.quiet = true})
                .status,
            0);
  Background tls(
      {"python3", "-c",
       "import socket,ssl,sys\n"
       "ctx=ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER);ctx.load_cert_chain(sys.argv[1],sys.argv[2])\n"
       "s=socket.socket();s.bind(('127.0.0.1',0));s.listen(8);print(s.getsockname()[1],flush=True)\n"
       "while True:\n"
       " c,_=s.accept()\n"
       " try:\n"
       "  t=ctx.wrap_socket(c,server_side=True);t.recv(4096);t.sendall(b'HTTP/1.0 200 OK\\r\\n\\r\\n');t.close()\n"
       " except Exception:\n"
       "  c.close()\n",
       cert.string(), key.string()});
  const std::string tls_port = tls.first_line();
  ASSERT_FALSE(tls_port.empty());
  cmd.call("open_mic",
           {{"slotId", "mic5"}, {"deviceName", "https://user:" + secret + "@127.0.0.1:" + tls_port + "/x"}});
  auto untrusted = cmd.wait_event(
      "mic-state-changed", [](const Json& p) { return p["slot"] == "mic5"; }, std::chrono::seconds(60));
  ASSERT_TRUE(untrusted);
  EXPECT_EQ((*untrusted)["state"], "error");
  EXPECT_EQ((*untrusted)["error"].get<std::string>().rfind("Stream connection failed: ", 0), 0u) << untrusted->dump();

  EXPECT_EQ(cmd.call("open_mic", {{"slotId", "mic6"}, {"deviceName", "HTTP://127.0.0.1/x"}})["err"],
            "Device not found: HTTP://127.0.0.1/x");

  // The slot keeps playing until it is closed; closing ends the stream.
  EXPECT_EQ(cmd.call("close_mic", {{"slotId", "mic3"}})["ok"], nullptr);
  ASSERT_TRUE(cmd.wait_event("mic-state-changed", [](const Json& p) { return p["state"] == "closed"; }));
  EXPECT_TRUE(cmd.quit());

  std::string everything = output_of(cmd);
  std::string err_text = velko_test::run_tool({"cat", log.string()}).out;
  EXPECT_EQ(everything.find(secret), std::string::npos) << everything;
  EXPECT_EQ(err_text.find(secret), std::string::npos) << err_text;
  EXPECT_NE(err_text.find("[stream] Connected to live stream http://[REDACTED]@"), std::string::npos) << err_text;
}

}  // namespace harness_stream_input_test
