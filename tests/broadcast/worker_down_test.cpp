// An encoded output whose server is away or slow: a stop is honoured at once whatever
// the queue holds, a title never holds up the stream, a run of refused titles is logged
// once and leaves the output's health alone, and the current title is announced again
// after a reconnection.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "broadcast/pipeline.h"
#include "support/log.h"
#include "../common/wait.h"

using namespace app_lib::broadcast;
using namespace std::chrono_literals;

// Its own namespace: in a unity batch its helpers never meet another file's.
namespace worker_down_test {

namespace {

// Each block gives one byte per sample; the tail is a few bytes, as MP3's is.
class ByteEncoder : public Encoder {
 public:
  std::string_view name() const override { return "bytes"; }
  void init(std::uint32_t, std::uint8_t) override {}
  Bytes encode(std::span<const float> s) override { return Bytes(s.size(), 1); }
  Bytes flush() override { return Bytes(16, 2); }
};

// A server the test steers: sends and starts fail while it is down; titles wait while
// the admin page is stalled (until released, or until the sender gives up) and are
// refused while `refuse_titles` is set.
struct Server {
  std::mutex m;
  std::condition_variable cv;
  bool down = false;
  bool stall_titles = false;
  bool refuse_titles = false;
  int starts = 0;
  int refused = 0;
  int cancelled = 0;
  std::size_t packets = 0;
  std::vector<std::string> titles;  // as announced, in order

  void note_title(std::string_view title, std::string_view artist) {
    titles.push_back(std::string(artist) + " - " + std::string(title));
    cv.notify_all();
  }
  template <class F>
  bool wait(F f, std::chrono::milliseconds t = 10s) {
    std::unique_lock l(m);
    return cv.wait_for(l, t, f);
  }
  void set(bool Server::*flag, bool value) {
    std::lock_guard l(m);
    this->*flag = value;
    cv.notify_all();
  }
};

class SteeredOutput : public EncodedSink {
 public:
  SteeredOutput(std::shared_ptr<Server> s, bool with_announcer) : s_(std::move(s)), with_announcer_(with_announcer) {}
  const std::string& id() const override { return id_; }
  Status start() override {
    std::lock_guard l(s_->m);
    ++s_->starts;
    s_->cv.notify_all();
    if (s_->down) return std::unexpected(std::string("connect to 127.0.0.1:9 failed: Connection refused"));
    return {};
  }
  Status send_encoded(std::span<const std::uint8_t>) override {
    std::lock_guard l(s_->m);
    if (s_->down) return std::unexpected(std::string("Server closed connection (EOF)"));
    ++s_->packets;
    s_->cv.notify_all();
    return {};
  }
  void stop() override {}
  TitleAnnouncer title_announcer() const override {
    if (!with_announcer_) return {};
    return [s = s_](std::string_view title, std::string_view artist, std::stop_token stop) -> Status {
      // An unresponsive admin page: the announcer waits until released or told to stop.
      std::stop_callback wake(stop, [s] {
        std::lock_guard inner(s->m);
        s->cv.notify_all();
      });
      std::unique_lock l(s->m);
      s->cv.wait(l, [&] { return !s->stall_titles || stop.stop_requested(); });
      if (stop.stop_requested()) {
        ++s->cancelled;
        s->cv.notify_all();
        return std::unexpected(std::string("cancelled"));
      }
      if (s->refuse_titles) {
        ++s->refused;
        s->cv.notify_all();
        return std::unexpected(std::string("Icecast refused the metadata update: HTTP/1.0 401"));
      }
      s->note_title(title, artist);
      return {};
    };
  }
  // Used by the worker itself when there is no announcer.
  Status update_metadata(std::string_view title, std::string_view artist) override {
    std::lock_guard l(s_->m);
    s_->note_title(title, artist);
    return {};
  }

 private:
  std::shared_ptr<Server> s_;
  bool with_announcer_;
  std::string id_ = "steered";
};

AudioFrame block() {
  return AudioFrame{std::vector<float>(64, 0.1f), 48000, 2};
}

OutputHealth health_of(const BroadcastPipeline& p) {
  return p.output_health_snapshots().at(0);
}

template <class F>
bool eventually(F f, std::chrono::milliseconds t = 10s) {
  return velko_test::wait_until(f, t);
}

struct Rig {
  std::shared_ptr<Server> server = std::make_shared<Server>();
  BroadcastPipeline pipeline{std::make_unique<ByteEncoder>(), 48000, 2};
  Rig(WorkerTiming timing, bool with_announcer = true) {
    pipeline.set_worker_timing(timing);
    pipeline.add_encoded_output_full("ice", "Main", OutputKind::Icecast, {"hunter2"},
                                     std::make_unique<SteeredOutput>(server, with_announcer));
  }
  bool on_air() {
    return eventually([&] { return health_of(pipeline).state == OutputState::OnAir; });
  }
  // Feeds blocks until the pipeline has had to drop some: the queue holds all it can.
  void fill_queue() {
    for (int i = 0; i < 1000 && health_of(pipeline).dropped_frames == 0; ++i) pipeline.process_frame(block());
  }
};

// A stop on a thread of its own; true when it returned within `limit`.
bool stops_within(BroadcastPipeline& p, std::chrono::milliseconds limit) {
  auto done = std::async(std::launch::async, [&] { p.stop(); });
  bool in_time = done.wait_for(limit) == std::future_status::ready;
  done.wait();
  return in_time;
}

}  // namespace

// With long wait slices, draining a full queue one message per slice (as before) would
// take 64 slices (32 s here); the stop must not wait for any of them.
TEST(EncodedWorkerDown, StopIsHonouredAtOnceWhateverTheQueueHolds) {
  constexpr WorkerTiming kSlow{60s, 60s, 500ms};
  {
    SCOPED_TRACE("waiting to reconnect");
    Rig rig(kSlow);
    ASSERT_TRUE(rig.pipeline.start());
    ASSERT_TRUE(rig.on_air());
    rig.server->set(&Server::down, true);
    rig.pipeline.process_frame(block());
    ASSERT_TRUE(eventually([&] { return health_of(rig.pipeline).state == OutputState::Reconnecting; }));
    rig.fill_queue();
    ASSERT_GT(health_of(rig.pipeline).dropped_frames, 0u);
    int starts = 0;
    {
      std::lock_guard l(rig.server->m);
      starts = rig.server->starts;
    }
    EXPECT_TRUE(stops_within(rig.pipeline, 8s));
    std::lock_guard l(rig.server->m);
    EXPECT_EQ(rig.server->starts, starts);  // no reconnection attempt on the way out
  }
  {
    SCOPED_TRACE("between start attempts");
    Rig rig(kSlow);
    rig.server->set(&Server::down, true);
    ASSERT_TRUE(rig.pipeline.start());
    ASSERT_TRUE(rig.server->wait([&] { return rig.server->starts == 1; }));
    rig.fill_queue();
    EXPECT_TRUE(stops_within(rig.pipeline, 8s));
    std::lock_guard l(rig.server->m);
    EXPECT_EQ(rig.server->starts, 1);
  }
}

std::size_t title_failures_logged(const app_lib::support::CaptureSink& log) {
  std::size_t n = 0;
  for (const auto& r : log.records())
    if (r.level == app_lib::support::Level::Warn && r.text.find("metadata update failed") != std::string::npos) ++n;
  return n;
}

TEST(EncodedWorkerDown, AStalledTitleHoldsUpNoPacketAndRefusalsLeaveTheHealthAlone) {
  app_lib::support::CaptureSink log;
  Rig rig({10ms, 40ms, 5ms});
  ASSERT_TRUE(rig.pipeline.start());
  ASSERT_TRUE(rig.on_air());
  rig.server->set(&Server::stall_titles, true);
  rig.pipeline.update_metadata("Stuck", "Band");
  // Three queues' worth of packets while the admin page does not answer: all delivered.
  for (int i = 0; i < 3 * 64; ++i) {
    rig.pipeline.process_frame(block());
    ASSERT_TRUE(rig.server->wait([&, want = i + 1] { return rig.server->packets >= std::size_t(want); }));
  }
  EXPECT_EQ(health_of(rig.pipeline).dropped_frames, 0u);
  EXPECT_EQ(health_of(rig.pipeline).state, OutputState::OnAir);

  // A newer title supersedes the stalled one; the server refuses it, and the next one:
  // one warning for the run, and the stream's health as it was.
  rig.pipeline.update_metadata("Next", "Band");
  ASSERT_TRUE(rig.server->wait([&] { return rig.server->cancelled == 1; }));  // the stalled one gave up
  rig.server->set(&Server::refuse_titles, true);
  rig.server->set(&Server::stall_titles, false);
  ASSERT_TRUE(rig.server->wait([&] { return rig.server->refused == 1; }));
  ASSERT_TRUE(eventually([&] { return title_failures_logged(log) == 1; }));
  EXPECT_TRUE(log.contains("Icecast refused the metadata update: HTTP/1.0 401"));
  rig.pipeline.update_metadata("Again", "Band");
  ASSERT_TRUE(rig.server->wait([&] { return rig.server->refused == 2; }));
  auto h = health_of(rig.pipeline);
  EXPECT_FALSE(h.last_error) << *h.last_error;
  EXPECT_EQ(h.state, OutputState::OnAir);

  // The server takes the next title: the run has ended, and the next refusal starts another.
  rig.server->set(&Server::refuse_titles, false);
  rig.pipeline.update_metadata("Third", "Band");
  ASSERT_TRUE(rig.server->wait([&] { return !rig.server->titles.empty(); }));
  ASSERT_TRUE(eventually([&] { return log.contains("metadata updates are taken again"); }));
  EXPECT_EQ(title_failures_logged(log), 1u);
  {
    std::lock_guard l(rig.server->m);
    EXPECT_EQ(rig.server->titles, std::vector<std::string>{"Band - Third"});
  }
  rig.server->set(&Server::refuse_titles, true);
  rig.pipeline.update_metadata("Fourth", "Band");
  ASSERT_TRUE(eventually([&] { return title_failures_logged(log) == 2; }));
  EXPECT_FALSE(health_of(rig.pipeline).last_error);

  // A title stalled at the stop does not hold the stop up either.
  rig.server->set(&Server::stall_titles, true);
  rig.pipeline.update_metadata("Last", "Band");
  EXPECT_TRUE(stops_within(rig.pipeline, 8s));
}

TEST(EncodedWorkerDown, TheCurrentTitleIsAnnouncedAgainAfterAReconnection) {
  for (bool with_announcer : {true, false}) {
    SCOPED_TRACE(with_announcer ? "on the title lane" : "on the stream worker");
    Rig rig({10ms, 40ms, 5ms}, with_announcer);
    ASSERT_TRUE(rig.pipeline.start());
    ASSERT_TRUE(rig.on_air());
    rig.pipeline.update_metadata("Song", "Band");
    ASSERT_TRUE(rig.server->wait([&] { return rig.server->titles.size() == 1; }));
    rig.server->set(&Server::down, true);
    rig.pipeline.process_frame(block());
    ASSERT_TRUE(eventually([&] { return health_of(rig.pipeline).state == OutputState::Reconnecting; }));
    rig.server->set(&Server::down, false);
    ASSERT_TRUE(eventually([&] { return health_of(rig.pipeline).reconnect_count == 1; }));
    ASSERT_TRUE(rig.server->wait([&] { return rig.server->titles.size() == 2; }));
    {
      std::lock_guard l(rig.server->m);
      EXPECT_EQ(rig.server->titles[1], "Band - Song");
    }
    rig.pipeline.stop();
  }
}

}  // namespace worker_down_test
