/*
 * Drives a BroadcastPipeline with a fake encoder and fake outputs and checks packets, their order,
 * health states, retry counts and log lines. A test sets failure counters in a Script it shares
 * with a FakeOutput, which plays them back and records what it is asked to do. Encoded outputs are
 * served on worker threads, so checks on them poll or wait first, whereas encoder calls and PCM
 * sends can be counted as soon as process_frame returns. Counters passed by raw pointer are
 * declared before the pipeline, so that they outlive it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "broadcast/pipeline.h"
#include "support/log.h"
#include "../common/wait.h"

using namespace app_lib::broadcast;
using namespace std::chrono_literals;
using app_lib::support::CaptureSink;

// Its own namespace: in a unity batch its helpers never meet another file's.
namespace pipeline_test {

namespace {

// An encoder whose output the test decides: each block gives its sample count as bytes.
class CountingEncoder : public Encoder {
 public:
  // The counter is borrowed, not owned, and must outlive the encoder. The tail is what flush hands
  // out at the end; left empty, the encoder has no closing packet.
  explicit CountingEncoder(std::atomic<int>* calls, Bytes tail = {}) : calls_(calls), tail_(std::move(tail)) {}
  std::string_view name() const override { return "count"; }
  void init(std::uint32_t, std::uint8_t) override { ++inits; }
  Bytes encode(std::span<const float> s) override {
    ++*calls_;
    // One byte per sample makes a packet's size name the block it came from: block(3) becomes 3
    // bytes, so tests recognise packets by size alone.
    return Bytes(s.size(), 7);
  }
  Bytes flush() override { return tail_; }
  // A fixed one-byte header that no block of two or more samples can be mistaken for, used to see
  // what a late output receives first.
  Bytes stream_headers() const override { return {'H'}; }
  int inits = 0;

 private:
  std::atomic<int>* calls_;
  Bytes tail_;
};

// A scripted encoded output: start and send fail while the counters say so.
struct Script {
  // Guards the two failure counters and both vectors, which the worker changes while the test
  // looks on. The two flags are atomic instead, so they can be read and set without it.
  std::mutex m;
  std::condition_variable cv;
  int start_failures = 0;  // the next n starts fail
  int send_failures = 0;   // the next n sends fail
  // While true, send_encoded spins without sending, which holds the worker inside one packet and
  // lets its queue fill up.
  std::atomic<bool> block_sends{false};
  std::vector<std::string> calls;
  // Holds the packets of successful sends, in order; a send that fails leaves no trace here.
  std::vector<Bytes> sent;
  std::atomic<bool> output_gone{false};  // its worker has ended and let the output go
  void note(std::string c) {
    std::lock_guard l(m);
    calls.push_back(std::move(c));
    cv.notify_all();
  }
  // Returns false if fewer than n packets have come when the time is up. The predicate is tested
  // before sleeping too, so packets that arrived earlier count and no wake-up can be missed.
  bool wait_for_sent(std::size_t n, std::chrono::milliseconds t = 3000ms) {
    std::unique_lock l(m);
    return cv.wait_for(l, t, [&] { return sent.size() >= n; });
  }
};

// Plays a Script from the worker's side. The script is held by shared_ptr because the test goes on
// reading it after the pipeline has destroyed the output.
class FakeOutput : public EncodedSink {
 public:
  FakeOutput(std::shared_ptr<Script> s, std::string id = "fake") : s_(std::move(s)), id_(std::move(id)) {}
  // Tells the test that the output has been released, which is the sign that no further call can
  // reach it.
  ~FakeOutput() override { s_->output_gone = true; }
  const std::string& id() const override { return id_; }
  Status start() override {
    // Must come before the lock below: note takes the same mutex, which is not recursive, so
    // calling it with the lock held would deadlock. It also means that failed starts are recorded
    // along with good ones.
    s_->note("start");
    std::lock_guard l(s_->m);
    if (s_->start_failures > 0) {
      --s_->start_failures;
      // The text carries a password on purpose, so that a test can see whether the pipeline masks
      // it in health and logs.
      return std::unexpected(std::string("refused: password hunter2 wrong"));
    }
    return {};
  }
  // The wait on block_sends happens before the lock is taken, so the test can still use the script
  // while the worker is held here.
  Status send_encoded(std::span<const std::uint8_t> b) override {
    while (s_->block_sends) std::this_thread::sleep_for(1ms);
    std::lock_guard l(s_->m);
    if (s_->send_failures > 0) {
      --s_->send_failures;
      return std::unexpected(std::string("broken pipe"));
    }
    s_->sent.emplace_back(b.begin(), b.end());
    s_->cv.notify_all();
    return {};
  }
  void stop() override { s_->note("stop"); }
  // Recorded with the artist first: update_metadata("Second", "Band") is noted as
  // "meta:Band/Second".
  Status update_metadata(std::string_view t, std::string_view a) override {
    s_->note(std::string("meta:") + std::string(a) + "/" + std::string(t));
    return {};
  }

 private:
  std::shared_ptr<Script> s_;
  std::string id_;
};

// A PCM output that can refuse to start or fail each send. The caller's counter shows how many
// blocks reached it, whatever the outcome.
class FakePcm : public PcmSink {
 public:
  FakePcm(bool fail_start, bool fail_send, std::atomic<int>* blocks)
      : fail_start_(fail_start), fail_send_(fail_send), blocks_(blocks) {}
  const std::string& id() const override { return id_; }
  Status start() override { return fail_start_ ? Status(std::unexpected(std::string("no disk"))) : Status(); }
  Status send_pcm(const AudioFrame&) override {
    // Counted before the result is chosen, so blocks whose send fails are included.
    ++*blocks_;
    return fail_send_ ? Status(std::unexpected(std::string("disk full"))) : Status();
  }
  void stop() override {}

 private:
  bool fail_start_, fail_send_;
  std::atomic<int>* blocks_;
  std::string id_ = "pcm";
};

// The size n counts samples over both channels, so the default of 8 is four stereo frames and
// gives an 8-byte packet.
AudioFrame block(std::size_t n = 8) {
  return AudioFrame{std::vector<float>(n, 0.1f), 48000, 2};
}

// Takes a fresh snapshot at each call, so polling has to call it again rather than keep the
// result. An unknown id gives a default-made OutputHealth, not an error.
OutputHealth health_of(const BroadcastPipeline& p, const std::string& id) {
  for (auto& h : p.output_health_snapshots())
    if (h.id == id) return h;
  return {};
}

// For states that a worker thread sets in its own time: polls f until it holds or the time is up,
// and returns whether it held.
template <class F>
bool eventually(F f, std::chrono::milliseconds t = 3000ms) {
  return velko_test::wait_until(f, t);
}

// Short delays, so that tests which run through a whole series of retries finish well within their
// waits.
constexpr WorkerTiming kFast{10ms, 40ms, 5ms};

}  // namespace

TEST(Pipeline, EncodesOncePerBlockAndOnlyWhileRunning) {
  std::atomic<int> calls{0};
  BroadcastPipeline p(std::make_unique<CountingEncoder>(&calls), 48000, 2);
  // A block given before start is not encoded at all, which the count of zero confirms.
  p.process_frame(block());
  EXPECT_EQ(calls, 0);
  auto s1 = std::make_shared<Script>(), s2 = std::make_shared<Script>();
  p.add_encoded_output_full("a", "A", OutputKind::Icecast, {}, std::make_unique<FakeOutput>(s1));
  p.add_encoded_output_full("b", "B", OutputKind::File, {}, std::make_unique<FakeOutput>(s2));
  ASSERT_TRUE(p.start());
  // A second start is refused with an error and leaves the running pipeline as it was; the rest of
  // the test depends on that.
  EXPECT_EQ(p.start().error(), "BroadcastPipeline is already running");
  // An output that is still connecting may drop audio, so the blocks are fed once both are on air;
  // otherwise five packets each could not be expected.
  ASSERT_TRUE(eventually(
      [&] { return health_of(p, "a").state == OutputState::OnAir && health_of(p, "b").state == OutputState::OnAir; }));
  for (int i = 0; i < 5; ++i) p.process_frame(block());
  // Two outputs and five blocks still make five calls, not ten: the packet is encoded once and
  // shared out.
  EXPECT_EQ(calls, 5);
  ASSERT_TRUE(s1->wait_for_sent(5));
  ASSERT_TRUE(s2->wait_for_sent(5));
  // Five packets of 8 bytes make 40. This is polled because the fake signals a packet from inside
  // send_encoded, before the worker can have added its bytes to the count.
  EXPECT_TRUE(eventually([&] { return health_of(p, "a").bytes_sent == 40; }));
  EXPECT_EQ(health_of(p, "a").state, OutputState::OnAir);
  p.stop();
  p.process_frame(block());
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(s1->calls.back(), "stop");
}

// The encoder thread hands over every block it found waiting, deferred, then wakes each
// worker once: every packet of the batch still reaches every output, in order.
TEST(Pipeline, ADeferredBatchReachesEveryOutputInOrderOnceWoken) {
  std::atomic<int> calls{0};
  BroadcastPipeline p(std::make_unique<CountingEncoder>(&calls), 48000, 2);
  auto s1 = std::make_shared<Script>(), s2 = std::make_shared<Script>();
  p.add_encoded_output_full("a", "A", OutputKind::Icecast, {}, std::make_unique<FakeOutput>(s1));
  p.add_encoded_output_full("b", "B", OutputKind::File, {}, std::make_unique<FakeOutput>(s2));
  ASSERT_TRUE(p.start());
  ASSERT_TRUE(eventually(
      [&] { return health_of(p, "a").state == OutputState::OnAir && health_of(p, "b").state == OutputState::OnAir; }));
  // Block sizes rise by two across the batches: 2, 4, 6, then 8, 10, 12, then 14, 16, 18. Packet i
  // must therefore be 2 * (i + 1) bytes long, which shows up a lost, doubled or swapped packet.
  for (std::size_t batch = 0; batch < 3; ++batch) {
    for (std::size_t n = 1; n <= 3; ++n) p.process_frame(block(2 * (3 * batch + n)), Handover::Deferred);
    p.wake_outputs();
  }
  ASSERT_TRUE(s1->wait_for_sent(9));
  ASSERT_TRUE(s2->wait_for_sent(9));
  for (auto* s : {s1.get(), s2.get()}) {
    std::lock_guard l(s->m);
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(s->sent[i].size(), 2 * (i + 1)) << i;
  }
  p.stop();
}

TEST(Pipeline, FullQueueDropsForThatOutputOnlyAndWarnsSparingly) {
  // Made before the pipeline, so it is destroyed after it and still catches what the workers log
  // as they end.
  CaptureSink logs;
  std::atomic<int> calls{0};
  BroadcastPipeline p(std::make_unique<CountingEncoder>(&calls), 48000, 2);
  auto slow = std::make_shared<Script>(), fast = std::make_shared<Script>();
  p.add_encoded_output_full("slow", "Slow", OutputKind::Icecast, {}, std::make_unique<FakeOutput>(slow));
  p.add_encoded_output_full("fast", "Fast", OutputKind::Icecast, {}, std::make_unique<FakeOutput>(fast));
  slow->block_sends = true;
  ASSERT_TRUE(p.start());
  // Gives the slow worker a packet to get stuck on, so that the blocks that follow pile up in its
  // queue.
  p.process_frame(block());
  ASSERT_TRUE(eventually([&] { return health_of(p, "slow").state == OutputState::OnAir; }));
  for (int i = 0; i < 300; ++i) {
    p.process_frame(block());
    // Keeps the fast output from falling behind. At i = 50 it has been offered 52 packets and the
    // loop waits until 51 are sent, so its queue is nearly empty again before the next fifty.
    if (i % 50 == 0) fast->wait_for_sent(static_cast<std::size_t>(i + 1));
  }
  auto h = health_of(p, "slow");
  EXPECT_EQ(h.state, OutputState::Degraded);
  // Of the 301 blocks offered, the queue and the packet in hand may keep at most 101 for this to
  // hold.
  EXPECT_GE(h.dropped_frames, 200u);
  EXPECT_EQ(health_of(p, "fast").dropped_frames, 0u);
  int warnings = 0;
  for (auto& r : logs.records()) warnings += r.text.find("channel full") != std::string::npos;
  // One warning at the first drop and one more at each full hundred: 236 drops would give 1 + 2 =
  // 3 lines.
  EXPECT_EQ(warnings, 1 + static_cast<int>(h.dropped_frames / 100));
  // The worker cannot leave send_encoded while this flag is set, so it is cleared before the
  // pipeline is asked to stop.
  slow->block_sends = false;
  p.stop();
}

TEST(Pipeline, PcmOutputsFailDegradeAndAreSkipped) {
  std::atomic<int> calls{0}, good{0}, failing{0}, bad_start{0};
  BroadcastPipeline p(std::make_unique<CountingEncoder>(&calls), 48000, 2);
  ASSERT_TRUE(
      p.add_pcm_output_full("g", "Good", OutputKind::WavRecorder, std::make_unique<FakePcm>(false, false, &good)));
  ASSERT_TRUE(
      p.add_pcm_output_full("f", "Flaky", OutputKind::WavRecorder, std::make_unique<FakePcm>(false, true, &failing)));
  // Adding succeeds although this sink cannot start, because before the pipeline runs an added
  // output is merely kept; its start is tried in p.start().
  ASSERT_TRUE(p.add_pcm_output_full("x", "Broken", OutputKind::FlacRecorder,
                                    std::make_unique<FakePcm>(true, false, &bad_start)));
  // One output that cannot start does not fail the pipeline: start still succeeds and the others
  // run.
  ASSERT_TRUE(p.start());
  for (int i = 0; i < 3; ++i) p.process_frame(block());
  EXPECT_EQ(good, 3);
  EXPECT_EQ(failing, 3);  // keeps receiving blocks while degraded
  EXPECT_EQ(bad_start, 0);
  EXPECT_EQ(health_of(p, "f").state, OutputState::Degraded);
  EXPECT_EQ(health_of(p, "f").last_error, "disk full");
  EXPECT_EQ(health_of(p, "x").state, OutputState::Failed);
  EXPECT_EQ(health_of(p, "x").last_error, "no disk");
  // A degraded output counts as active, since it still gets blocks; a failed one and an unknown id
  // do not.
  EXPECT_TRUE(p.is_output_active("f"));
  EXPECT_FALSE(p.is_output_active("x"));
  EXPECT_FALSE(p.is_output_active("nobody"));
  std::atomic<int> late{0};
  // On a running pipeline the sink is started as part of adding it, so here the failure comes back
  // to the caller, with the output's label and the reason.
  auto r = p.add_pcm_output_full("y", "Late", OutputKind::WavRecorder, std::make_unique<FakePcm>(true, false, &late));
  EXPECT_EQ(r.error(), "Failed to start output 'Late': no disk");
  // The refused output was not kept, while "x", which failed during p.start(), still counts: g, f
  // and x.
  EXPECT_EQ(p.pcm_output_count(), 3u);
  p.stop();
  EXPECT_EQ(health_of(p, "g").state, OutputState::Stopped);
}

// The PCM output is added first yet listed last, so the order goes by kind and then by time of
// adding. The pipeline is not started here; removal works without it, and a second removal of the
// same id returns false.
TEST(Pipeline, SnapshotsListEncodedFirstAndRemoveKeepsOrder) {
  std::atomic<int> calls{0}, n{0};
  BroadcastPipeline p(std::make_unique<CountingEncoder>(&calls), 48000, 2);
  ASSERT_TRUE(p.add_pcm_output_full("p1", "P1", OutputKind::WavRecorder, std::make_unique<FakePcm>(false, false, &n)));
  p.add_encoded_output_full("e1", "E1", OutputKind::Icecast, {},
                            std::make_unique<FakeOutput>(std::make_shared<Script>()));
  p.add_encoded_output_full("e2", "E2", OutputKind::Icecast, {},
                            std::make_unique<FakeOutput>(std::make_shared<Script>()));
  std::vector<std::string> ids;
  for (auto& h : p.output_health_snapshots()) ids.push_back(h.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"e1", "e2", "p1"}));
  EXPECT_TRUE(p.remove_output("e1"));
  EXPECT_FALSE(p.remove_output("e1"));
  EXPECT_TRUE(p.remove_output("p1"));
  ids.clear();
  for (auto& h : p.output_health_snapshots()) ids.push_back(h.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"e2"}));
}

TEST(Pipeline, MetadataReachesEveryOutputAndLateOutputsGetTheHeadersFirst) {
  std::atomic<int> calls{0};
  BroadcastPipeline p(std::make_unique<CountingEncoder>(&calls, Bytes{'T'}), 48000, 2);
  auto early = std::make_shared<Script>();
  p.add_encoded_output_full("early", "Early", OutputKind::Icecast, {}, std::make_unique<FakeOutput>(early));
  p.update_metadata("Song", "Band");  // before start: queued all the same
  ASSERT_TRUE(p.start());
  auto late = std::make_shared<Script>();
  // Added while the pipeline runs, so this output missed the beginning of the stream and needs the
  // encoder's headers before any packet makes sense.
  p.add_encoded_output_full("late", "Late", OutputKind::Icecast, {}, std::make_unique<FakeOutput>(late));
  ASSERT_TRUE(eventually([&] { return health_of(p, "late").state == OutputState::OnAir; }));
  p.process_frame(block(4));
  // Two packets: the header, then the 4 bytes from block(4).
  ASSERT_TRUE(late->wait_for_sent(2));
  EXPECT_EQ(late->sent[0], Bytes{'H'});
  EXPECT_EQ(late->sent[1].size(), 4u);
  p.stop();  // the encoder's tail reaches every output before it stops
  EXPECT_EQ(late->sent.back(), Bytes{'T'});
  EXPECT_EQ(early->sent.back(), Bytes{'T'});
}

TEST(EncodedWorker, ThreeFailedStartsEndFailedWithRedactedError) {
  CaptureSink logs;
  std::atomic<int> calls{0};
  BroadcastPipeline p(std::make_unique<CountingEncoder>(&calls), 48000, 2);
  p.set_worker_timing(kFast);
  auto s = std::make_shared<Script>();
  // Far more failures than the worker will try, so it is the worker's own limit that ends the
  // attempts and not the script running out.
  s->start_failures = 100;
  // The strings in braces are the ones to mask: wherever an error from this output holds one,
  // health and logs must show [REDACTED] in its place.
  p.add_encoded_output_full("ice", "Main", OutputKind::Icecast, {"hunter2"}, std::make_unique<FakeOutput>(s));
  ASSERT_TRUE(p.start());
  ASSERT_TRUE(eventually([&] { return health_of(p, "ice").state == OutputState::Failed; }));
  auto h = health_of(p, "ice");
  EXPECT_EQ(h.retry_count, 3u);
  EXPECT_EQ(h.last_error, "refused: password [REDACTED] wrong");
  EXPECT_EQ(std::count(s->calls.begin(), s->calls.end(), "start"), 3);
  for (auto& r : logs.records()) EXPECT_EQ(r.text.find("hunter2"), std::string::npos) << r.text;
  EXPECT_TRUE(logs.contains("[output/Main] start failed after 3 attempts: refused: password [REDACTED] wrong"));
  // A failed output receives nothing more, and the next block leaves it failed.
  p.process_frame(block());
  EXPECT_EQ(health_of(p, "ice").state, OutputState::Failed);
  p.stop();
}

TEST(EncodedWorker, ReconnectsResendsTheFirstPacketAndCountsRetries) {
  std::atomic<int> calls{0};
  BroadcastPipeline p(std::make_unique<CountingEncoder>(&calls), 48000, 2);
  p.set_worker_timing(kFast);
  auto s = std::make_shared<Script>();
  {
    std::lock_guard l(s->m);
    s->start_failures = 1;  // first start fails once
  }
  p.add_encoded_output_full("ice", "Main", OutputKind::Icecast, {}, std::make_unique<FakeOutput>(s));
  ASSERT_TRUE(p.start());
  ASSERT_TRUE(eventually([&] { return health_of(p, "ice").state == OutputState::OnAir; }));
  // Sent while on air, so it becomes the first packet, the one kept for resending after a
  // reconnection.
  p.process_frame(block(3));
  ASSERT_TRUE(s->wait_for_sent(1));
  EXPECT_EQ(health_of(p, "ice").retry_count, 1u);
  {
    // Both counters are set under one lock, so the worker cannot meet the failed send without the
    // failed starts that belong to it.
    std::lock_guard l(s->m);
    s->send_failures = 1;
    s->start_failures = 2;  // the reconnection succeeds on attempt 3
  }
  // This 5-byte packet meets the broken pipe and is lost. What arrives second is the first packet
  // again, sent after the reconnection.
  p.process_frame(block(5));
  ASSERT_TRUE(s->wait_for_sent(2));
  EXPECT_EQ(s->sent[1].size(), 3u);  // the first packet again, before anything new
  ASSERT_TRUE(eventually([&] { return health_of(p, "ice").state == OutputState::OnAir; }));
  auto h = health_of(p, "ice");
  // Six in all: 1 for the failed first start, 2 for the failed reconnection attempts, and 3 more
  // when the third attempt succeeds.
  EXPECT_EQ(h.retry_count, 1u + 2u + 3u);
  EXPECT_EQ(h.reconnect_count, 1u);
  EXPECT_EQ(h.bytes_sent, 3u);  // the resent packet is not counted again
  EXPECT_FALSE(h.last_error);
  p.process_frame(block(4));
  ASSERT_TRUE(s->wait_for_sent(3));
  // 3 + 4 = 7 bytes: neither the resent packet nor the lost 5-byte one is in the sum.
  EXPECT_TRUE(eventually([&] { return health_of(p, "ice").bytes_sent == 7; }));
  p.stop();
}

// An Ogg stream's header pages come in its first packet; if the output is still
// connecting when it comes, it must not be dropped with the audio that follows.
TEST(EncodedWorker, TheFirstPacketComingWhileTheOutputConnectsIsSentFirst) {
  std::atomic<int> calls{0};
  BroadcastPipeline p(std::make_unique<CountingEncoder>(&calls), 48000, 2);
  // The back-off after the failed start must last long enough for both blocks to be fed while the
  // output is still away; with kFast it might be back before them.
  p.set_worker_timing({300ms, 600ms, 5ms});
  auto s = std::make_shared<Script>();
  s->start_failures = 1;
  p.add_encoded_output_full("ice", "Main", OutputKind::Icecast, {}, std::make_unique<FakeOutput>(s));
  ASSERT_TRUE(p.start());
  ASSERT_TRUE(eventually([&] { return health_of(p, "ice").state == OutputState::Reconnecting; }));
  p.process_frame(block(3));
  p.process_frame(block(5));
  ASSERT_TRUE(s->wait_for_sent(1));
  EXPECT_EQ(s->sent[0].size(), 3u);
  p.process_frame(block(4));
  // Waits for the newest packet rather than a number of packets, because the 5-byte block may have
  // been dropped during the back-off. The check for empty must come first, as back() on an empty
  // vector is undefined.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard l(s->m);
    return !s->sent.empty() && s->sent.back().size() == 4u;
  }));
  p.stop();
}

TEST(EncodedWorker, TenFailedReconnectsEndFailed) {
  std::atomic<int> calls{0};
  BroadcastPipeline p(std::make_unique<CountingEncoder>(&calls), 48000, 2);
  p.set_worker_timing(kFast);
  auto s = std::make_shared<Script>();
  p.add_encoded_output_full("ice", "Main", OutputKind::Icecast, {}, std::make_unique<FakeOutput>(s));
  ASSERT_TRUE(p.start());
  ASSERT_TRUE(eventually([&] { return health_of(p, "ice").state == OutputState::OnAir; }));
  p.process_frame(block());
  // The first packet has to be through before the failure is scripted, or the failure would hit
  // that one instead.
  ASSERT_TRUE(s->wait_for_sent(1));
  {
    std::lock_guard l(s->m);
    s->send_failures = 1;
    s->start_failures = 1000;
  }
  p.process_frame(block());
  // Waits longer than the default, since ten back-offs have to pass first.
  ASSERT_TRUE(eventually([&] { return health_of(p, "ice").state == OutputState::Failed; }, 5000ms));
  EXPECT_EQ(health_of(p, "ice").retry_count, 10u);
  // The first start, which succeeded, and then ten reconnection attempts.
  EXPECT_EQ(std::count(s->calls.begin(), s->calls.end(), "start"), 11);
  p.process_frame(block());
  EXPECT_EQ(health_of(p, "ice").state, OutputState::Failed);
  p.stop();
}

TEST(EncodedWorker, RemovalDuringBackOffEndsItWithoutAnotherStart) {
  std::atomic<int> calls{0};
  BroadcastPipeline p(std::make_unique<CountingEncoder>(&calls), 48000, 2);
  // Long delays, so that the removal falls within the first back-off and not after a second start.
  p.set_worker_timing({400ms, 800ms, 50ms});
  auto s = std::make_shared<Script>();
  s->start_failures = 100;
  p.add_encoded_output_full("ice", "Main", OutputKind::Icecast, {}, std::make_unique<FakeOutput>(s));
  ASSERT_TRUE(p.start());
  // A count of one means that the first start has failed and the next has not yet been tried.
  ASSERT_TRUE(eventually([&] { return health_of(p, "ice").retry_count == 1; }));
  EXPECT_TRUE(p.remove_output("ice"));
  // Once the worker has ended (it lets its output go), no start can follow.
  ASSERT_TRUE(velko_test::wait_until([&] { return s->output_gone.load(); }));
  {
    std::lock_guard l(s->m);
    EXPECT_EQ(std::count(s->calls.begin(), s->calls.end(), "start"), 1);
  }
  p.stop();
}

// The pipeline is destroyed at the end of the inner scope without having been started. Its worker
// must then end without calling start or even stop on the output, so the script's list stays
// empty.
TEST(EncodedWorker, QueueClosedBeforeWakeUpNeverTouchesTheOutput) {
  std::atomic<int> calls{0};
  auto s = std::make_shared<Script>();
  {
    BroadcastPipeline p(std::make_unique<CountingEncoder>(&calls), 48000, 2);
    p.add_encoded_output_full("ice", "Main", OutputKind::Icecast, {}, std::make_unique<FakeOutput>(s));
  }
  EXPECT_TRUE(s->calls.empty());
}

TEST(EncodedWorker, NowPlayingSentWhileStartingIsAnnouncedOnceOnAir) {
  std::atomic<int> calls{0};
  BroadcastPipeline p(std::make_unique<CountingEncoder>(&calls), 48000, 2);
  p.set_worker_timing(kFast);
  auto s = std::make_shared<Script>();
  // Two failures are the most a first connection survives, as a third ends it, and they give the
  // longest time for metadata to come before the output is on air.
  s->start_failures = 2;
  p.add_encoded_output_full("ice", "Main", OutputKind::Icecast, {}, std::make_unique<FakeOutput>(s));
  ASSERT_TRUE(p.start());
  p.update_metadata("First", "Band");  // right after the start, as the engine does
  p.update_metadata("Second", "Band");
  ASSERT_TRUE(eventually([&] { return health_of(p, "ice").state == OutputState::OnAir; }));
  // The second title replaces the first while the output connects, so the later one is waited for,
  // and it must have been noted exactly once.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard l(s->m);
    return std::count(s->calls.begin(), s->calls.end(), "meta:Band/Second") == 1;
  }));
  p.stop();
}

}  // namespace pipeline_test
