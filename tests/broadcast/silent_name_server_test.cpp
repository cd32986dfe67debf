// A broadcast whose network outputs name hosts that a silent name server never answers
// for: a stop while every output (Icecast, Shoutcast, SRT caller, RTP) still waits for
// its lookup ends at once, and a lookup left unanswered fails the start with
// "… could not be resolved: …" in the output's health and is tried again.
//
// The outer test (root only) runs this binary again inside `unshare -n -m`, with
// loopback up and a resolv.conf of its own bind-mounted over the system's, naming a
// name server on 127.0.0.1 that the inner test keeps silent: it takes the queries (which
// shows the lookups under way) and answers none.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "broadcast/encoders/mp3/encoder.h"
#include "broadcast/outputs/icecast/output.h"
#include "broadcast/outputs/rtp/output.h"
#include "broadcast/outputs/shoutcast/output.h"
#include "broadcast/outputs/srt/output.h"
#include "broadcast/pipeline.h"
#include "test_support.h"
#include "../common/wait.h"

using namespace app_lib::broadcast;
using namespace app_lib::broadcast::outputs;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Its own namespace: in a unity batch its helpers never meet another file's.
namespace silent_name_server_test {

namespace {

constexpr const char* kInside = "VELKO_TEST_SILENT_NAME_SERVER";

// A stop is honoured within one 50 ms slice; the bound leaves a loaded machine room,
// and stays far below the 30 s the name server's time-out would take.
std::chrono::milliseconds stop_bound() {
  return velko_test::scaled_deadline(1000ms);
}

// UDP port 53 on loopback that takes every query and answers none.
class SilentNameServer {
 public:
  SilentNameServer() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(53);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~SilentNameServer() { ::close(fd_); }
  SilentNameServer(const SilentNameServer&) = delete;
  SilentNameServer& operator=(const SilentNameServer&) = delete;
  bool bound() const { return bound_; }

  // True once a query naming each of `labels` has come (their first label is enough).
  bool wait_for_queries(std::vector<std::string> labels) {
    return velko_test::wait_until(
        [&] {
          take();
          std::erase_if(labels, [&](const std::string& l) { return seen_.find(l) != std::string::npos; });
          return labels.empty();
        },
        20s);
  }

 private:
  void take() {
    char b[1500];
    ssize_t n;
    while ((n = ::recv(fd_, b, sizeof b, MSG_DONTWAIT)) > 0) seen_.append(b, static_cast<std::size_t>(n));
  }

  int fd_ = -1;
  bool bound_ = false;
  std::string seen_;
};

struct NetworkOutput {
  std::string id;
  OutputKind kind;
  std::string host;
  std::uint16_t port;
};

const std::vector<NetworkOutput> kOutputs = {
    {"icecast", OutputKind::Icecast, "icecast.velko-silent.test", 8000},
    {"shoutcast", OutputKind::Shoutcast, "shoutcast.velko-silent.test", 8002},
    {"srt", OutputKind::Srt, "srt.velko-silent.test", 9000},
    {"rtp", OutputKind::Rtp, "rtp.velko-silent.test", 5004},
};

std::unique_ptr<EncodedSink> make_output(const NetworkOutput& o) {
  switch (o.kind) {
    case OutputKind::Icecast: {
      icecast::IcecastConfig c;
      c.host = o.host;
      c.port = o.port;
      c.password = "hackme";
      return std::make_unique<icecast::IcecastOutput>(c);
    }
    case OutputKind::Shoutcast: {
      shoutcast::ShoutcastConfig c;
      c.host = o.host;
      c.port = o.port;
      c.password = "hackme";
      c.stream_name = "Velko";
      return std::make_unique<shoutcast::ShoutcastOutput>(c);
    }
    case OutputKind::Srt: {
      srt::SrtConfig c;
      c.host = o.host;
      c.port = o.port;
      c.caller = true;
      return std::make_unique<srt::SrtOutput>(c);
    }
    default: {
      rtp::RtpConfig c;
      c.host = o.host;
      c.port = o.port;
      return std::make_unique<rtp::RtpOutput>(c);
    }
  }
}

std::unique_ptr<BroadcastPipeline> broadcast_to_all() {
  auto p = std::make_unique<BroadcastPipeline>(std::make_unique<encoders::mp3::Mp3Encoder>(128, 3), 48000, 2);
  for (const auto& o : kOutputs) p->add_encoded_output_full(o.id, o.id, o.kind, {}, make_output(o));
  return p;
}

std::vector<std::string> first_labels() {
  std::vector<std::string> out;
  for (const auto& o : kOutputs) out.push_back(o.host.substr(0, o.host.find('.')));
  return out;
}

OutputHealth health_of(const BroadcastPipeline& p, const std::string& id) {
  for (auto& h : p.output_health_snapshots())
    if (h.id == id) return h;
  return {};
}

std::chrono::milliseconds timed_stop(BroadcastPipeline& p) {
  const auto t0 = std::chrono::steady_clock::now();
  p.stop();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
}

bool inside() {
  return std::getenv(kInside) != nullptr;
}

}  // namespace

TEST(SilentNameServer, AStopNeverWaitsForALookup) {
  if (inside()) GTEST_SKIP() << "the outer test";
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace of its own";
  broadcast_test::TempHome home;
  const fs::path conf = home / "resolv.conf";
  std::ofstream(conf) << "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n";
  char self[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  auto r = broadcast_test::run({"unshare", "-n", "-m", "sh", "-c",
                                "ip link set lo up && mount --bind \"$0\" /etc/resolv.conf && exec env " +
                                    std::string(kInside) + "=1 \"$1\" --gtest_filter='SilentNameServerInside.*'",
                                conf.string(), self});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("[  PASSED  ] 2 tests"), std::string::npos) << r.out;
}

TEST(SilentNameServerInside, AStopDuringTheLookupsIsImmediate) {
  if (!inside()) GTEST_SKIP() << "runs inside the outer test's network namespace";
  SilentNameServer dns;
  ASSERT_TRUE(dns.bound());
  auto p = broadcast_to_all();
  ASSERT_TRUE(p->start());
  ASSERT_TRUE(dns.wait_for_queries(first_labels()));  // every output waits for its name now
  const auto took = timed_stop(*p);
  EXPECT_LT(took, stop_bound()) << "the stop took " << took.count() << " ms";
  for (const auto& o : kOutputs) {
    auto h = health_of(*p, o.id);
    EXPECT_EQ(h.state, OutputState::Stopped) << o.id;
    EXPECT_FALSE(h.last_error) << o.id << ": " << *h.last_error;
  }
}

TEST(SilentNameServerInside, AnUnansweredLookupFailsTheStartAndIsTriedAgain) {
  if (!inside()) GTEST_SKIP() << "runs inside the outer test's network namespace";
  SilentNameServer dns;
  ASSERT_TRUE(dns.bound());
  auto p = broadcast_to_all();
  ASSERT_TRUE(p->start());
  for (const auto& o : kOutputs) {
    const std::string expected = fmt::format("{}:{} could not be resolved: no answer within 3 s", o.host, o.port);
    ASSERT_TRUE(velko_test::wait_until(
        [&] {
          auto h = health_of(*p, o.id);
          return h.last_error && h.last_error->find(expected) != std::string::npos && h.retry_count >= 1;
        },
        30s))
        << o.id << ": " << health_of(*p, o.id).last_error.value_or("no error");
    EXPECT_EQ(health_of(*p, o.id).state, OutputState::Reconnecting) << o.id;
  }
  const auto took = timed_stop(*p);
  EXPECT_LT(took, stop_bound()) << "the stop took " << took.count() << " ms";
}

}  // namespace silent_name_server_test
