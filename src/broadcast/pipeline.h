// The broadcast pipeline: one shared encoder, PCM outputs fed each float block on the
// caller's thread, and encoded outputs fed through a bounded queue (64) each, driven
// by a worker thread of their own. A block is encoded once; the same packet goes to
// every encoded output; a full queue drops that output's packet and marks it degraded.
// A PCM output whose blocks fail (a full disk) is degraded until one is taken again.
// Packets go to each worker in pairs (one wake-up for two blocks' packets), so a packet
// waits at most one block longer than it would alone. A caller that hands over several
// blocks at a time defers them all and wakes each worker once for the lot.
//
//   auto p = build_pipeline(cfg, 48000);     // build.h
//   (*p)->start();
//   (*p)->process_frame(frame);              // per block, never blocks on an output
//   (*p)->process_frame(frame, Handover::Deferred);  // ... the blocks of a batch,
//   (*p)->wake_outputs();                            // then one wake-up per worker
//   (*p)->stop();                            // flushes the encoder, joins the workers
//
// Thread contract: the engine holds its pipeline mutex around every call; the pipeline
// adds no lock of its own over its lists. Health records have their own short mutexes.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "broadcast/encoded_worker.h"
#include "broadcast/encoder.h"
#include "broadcast/message_queue.h"
#include "broadcast/output.h"

namespace app_lib::broadcast {

inline constexpr std::size_t kEncodedQueueCapacity = 64;

// How a block's packet reaches the encoded outputs' workers: in pairs, or deferred
// until wake_outputs().
enum class Handover { Pairs, Deferred };

class BroadcastPipeline {
 public:
  BroadcastPipeline(std::unique_ptr<Encoder> encoder, std::uint32_t sample_rate, std::uint8_t channels);
  ~BroadcastPipeline();
  BroadcastPipeline(const BroadcastPipeline&) = delete;
  BroadcastPipeline& operator=(const BroadcastPipeline&) = delete;

  Status start();
  void stop();
  void process_frame(const AudioFrame& frame, Handover handover = Handover::Pairs);
  // Wakes every worker that holds a packet it was not told of.
  void wake_outputs();
  // `blocks` of the programme never reached the pipeline (its feed was full): every
  // output, recorders included, lost them, and its dropped_frames says so.
  void note_lost_upstream(std::uint64_t blocks);
  Status add_pcm_output_full(std::string id, std::string label, OutputKind kind, std::unique_ptr<PcmSink> output);
  void add_encoded_output_full(std::string id, std::string label, OutputKind kind, std::vector<std::string> secrets,
                               std::unique_ptr<EncodedSink> output);
  bool remove_output(const std::string& id);
  void update_metadata(const std::string& title, const std::string& artist);
  bool is_output_active(const std::string& id) const;
  std::vector<OutputHealth> output_health_snapshots() const;
  // Every output stops getting audio (the thread feeding the pipeline ended): each is
  // marked failed with `error` as its last error.
  void fail_all_outputs(const std::string& error);

  bool running() const { return running_; }
  std::size_t encoded_output_count() const { return encoded_.size(); }
  std::size_t pcm_output_count() const { return pcm_.size(); }
  const Encoder& encoder() const { return *encoder_; }
  std::uint8_t channels() const { return channels_; }

  // Shorter waits for tests of the reconnection logic.
  void set_worker_timing(WorkerTiming t) { timing_ = t; }

 private:
  struct EncodedSlot {
    MessageSender queue;
    std::string id;
    std::string label;
    std::shared_ptr<SharedHealth> health;
    bool held = false;  // a packet of the last block waits in the queue unannounced
  };
  struct PcmSlot {
    std::string id;
    std::string label;
    std::unique_ptr<PcmSink> output;
    std::shared_ptr<SharedHealth> health;
    std::string failing;  // the error of its last block, while its blocks keep failing
  };
  struct WorkerHandle {
    std::thread thread;
    std::string name;
    std::shared_ptr<std::atomic<bool>> finished;
    std::shared_ptr<std::string> failure;  // written by the thread before it ends
  };

  // A PCM output's block: "degraded" with the cause while it fails, on air again with
  // the first block it takes.
  void feed_pcm(PcmSlot& slot, const AudioFrame& frame);
  void join_workers();
  void prune_finished_workers();
  // An encoder failure reaches the health of every encoded output: its last error,
  // and "degraded" for one on air (until its next packet goes out).
  void note_encoder_failure();

  std::vector<EncodedSlot> encoded_;
  std::vector<WorkerHandle> workers_;
  std::vector<PcmSlot> pcm_;
  std::unique_ptr<Encoder> encoder_;
  std::uint32_t sample_rate_;
  std::uint8_t channels_;
  bool running_ = false;
  WorkerTiming timing_;
};

}  // namespace app_lib::broadcast
