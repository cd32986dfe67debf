/*
 * Encodes each audio block once and shares the resulting packet among the encoded outputs, while
 * PCM outputs receive the float samples directly. An encoded output has a worker thread behind a
 * bounded queue, so a slow server costs it packets but does not stall the caller; PCM outputs run
 * on the caller's thread. Each output carries a health record behind its own mutex, and trouble
 * with one is noted there while the others carry on. stop flushes the encoder, closes the queues,
 * joins the workers and then stops the PCM outputs.
 */
#include "broadcast/pipeline.h"

#include <atomic>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "support/log.h"
#include "support/named_thread.h"

namespace app_lib::broadcast {

namespace {
constexpr support::ModulePath kLog{__FILE__};

std::shared_ptr<SharedHealth> new_health(std::string id, std::string label, OutputKind kind) {
  auto h = std::make_shared<SharedHealth>();
  h->health = OutputHealth::make(std::move(id), std::move(label), kind);
  return h;
}
}  // namespace

BroadcastPipeline::BroadcastPipeline(std::unique_ptr<Encoder> encoder, std::uint32_t sample_rate, std::uint8_t channels)
    : encoder_(std::move(encoder)), sample_rate_(sample_rate), channels_(channels) {}

BroadcastPipeline::~BroadcastPipeline() {
  stop();
  // stop() returns early if the pipeline never ran, yet workers exist from the moment their output
  // is added. Dropping the slots closes the sending side of their queues, which must come before
  // the join or it could wait forever.
  encoded_.clear();
  join_workers();
}

// The worker thread starts at once, even before start(), and waits on its queue. Its health record
// is shared with the slot, so both sides update the same state.
void BroadcastPipeline::add_encoded_output_full(std::string id, std::string label, OutputKind kind,
                                                std::vector<std::string> secrets, std::unique_ptr<EncodedSink> output) {
  auto [tx, rx] = make_message_queue(kEncodedQueueCapacity);
  auto health = new_health(id, label, kind);
  const std::string name = "velko-output-" + id;
  // Shared by the thread and its handle. The thread fills `failure` before it sets `finished`, and
  // join_workers reads the text only after the join, so the string needs no lock.
  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto failure = std::make_shared<std::string>();
  // The sink can only be moved, so the arguments sit behind a shared_ptr, which keeps the lambda
  // copyable. The worker moves them out when it runs.
  auto args = std::make_shared<EncodedWorkerArgs>(
      EncodedWorkerArgs{id, label, std::move(secrets), std::move(output), std::move(rx), health, timing_});
  auto thread = support::spawn_named(name, [args, finished, failure] {
    try {
      run_encoded_worker(std::move(*args));
    } catch (const std::exception& e) {
      *failure = e.what();
    } catch (...) {
      *failure = "unknown failure";
    }
    finished->store(true, std::memory_order_release);
  });
  if (thread) {
    workers_.push_back({std::move(*thread), name, finished, failure});
  } else {
    // The output cannot run; its receiver goes with the lambda, so offers report it gone.
    std::lock_guard lock(health->mutex);
    // The slot is still added below, so the failed output shows up in the health snapshots, and
    // process_frame skips it because of this state.
    health->health.state = OutputState::Failed;
    health->health.last_error = fmt::format("failed to start output worker: {}", thread.error());
    support::log_error(kLog, "[broadcast_pipeline] output '{}' worker could not start: {}", label, thread.error());
  }
  encoded_.push_back({std::move(tx), std::move(id), std::move(label), health});
  // An output added in mid-stream missed the beginning, so the encoder's stream headers are queued
  // for it before any later packet.
  if (running_) (void)encoded_.back().queue.try_send(std::make_shared<const Bytes>(encoder_->stream_headers()));
}

// While running, the output is started first and added only if that works; on failure the caller
// gets the error and no slot is kept. Before start() it is merely stored, and start() opens it
// later.
Status BroadcastPipeline::add_pcm_output_full(std::string id, std::string label, OutputKind kind,
                                              std::unique_ptr<PcmSink> output) {
  auto health = new_health(id, label, kind);
  if (running_) {
    health->set_state(OutputState::Starting);
    if (auto r = output->start(); !r) {
      {
        std::lock_guard lock(health->mutex);
        health->health.state = OutputState::Failed;
        health->health.last_error = r.error();
      }
      support::log_warn(kLog, "[broadcast_pipeline] PCM output '{}' failed to start: {}", label, r.error());
      return std::unexpected(fmt::format("Failed to start output '{}': {}", label, r.error()));
    }
    {
      std::lock_guard lock(health->mutex);
      health->health.state = OutputState::OnAir;
      health->health.last_error.reset();
    }
    support::log_info(kLog, "[broadcast_pipeline] PCM output '{}' started dynamically", label);
  }
  pcm_.push_back({std::move(id), std::move(label), std::move(output), health, {}});
  return {};
}

Status BroadcastPipeline::start() {
  if (running_) return std::unexpected(std::string("BroadcastPipeline is already running"));
  encoder_->init(sample_rate_, channels_);
  // A PCM output that fails here keeps its slot, marked Failed, and does not make start() itself
  // fail.
  for (auto& slot : pcm_) {
    slot.health->set_state(OutputState::Starting);
    auto r = slot.output->start();
    std::lock_guard lock(slot.health->mutex);
    if (r) {
      slot.health->health.state = OutputState::OnAir;
      slot.health->health.last_error.reset();
    } else {
      slot.health->health.state = OutputState::Failed;
      slot.health->health.last_error = r.error();
      support::log_warn(kLog, "[broadcast_pipeline] PCM output '{}' failed to start: {}", slot.label, r.error());
    }
  }
  // Queued while running_ is still false, so this empty packet is in front of all the audio that
  // process_frame sends.
  for (auto& slot : encoded_) (void)slot.queue.try_send(std::make_shared<const Bytes>());
  running_ = true;
  support::log_info(kLog, "[broadcast_pipeline] started: {} encoded + {} PCM outputs", encoded_.size(), pcm_.size());
  return {};
}

// The exchange clears the flag as it reads it, so only outputs with a deferred packet are woken,
// and once for that packet.
void BroadcastPipeline::wake_outputs() {
  for (auto& slot : encoded_)
    if (std::exchange(slot.held, false)) slot.queue.wake();
}

void BroadcastPipeline::process_frame(const AudioFrame& frame, Handover handover) {
  if (!running_) return;
  for (auto& slot : pcm_) feed_pcm(slot, frame);
  auto bytes = encoder_->encode(frame.samples);
  note_encoder_failure();
  // An encoder may need more samples before it has a packet to give, so an empty result is normal.
  if (bytes.empty()) {
    // No second packet this block: the one held since the last block goes now.
    if (handover == Handover::Pairs) wake_outputs();
    return;
  }
  SharedPacket packet = std::make_shared<const Bytes>(std::move(bytes));
  for (auto& slot : encoded_) {
    if (slot.health->state() == OutputState::Failed) continue;
    // Every other packet wakes the worker, which then takes both (a deferred batch
    // wakes it once, in wake_outputs).
    const bool wake = handover == Handover::Pairs && std::exchange(slot.held, false);
    // With Pairs, packet 1 finds held false, goes in deferred and sets held; packet 2 takes held
    // back to false and wakes the worker for both. With any other handover, packets are all
    // deferred and wait for wake_outputs.
    const auto sent = wake ? slot.queue.try_send(packet) : slot.queue.try_send_deferred(packet);
    if (sent == SendResult::Accepted && !wake) slot.held = true;
    // The held flag was already cleared above, so a refused second packet must still wake the
    // worker. Otherwise the first one would sit in the queue unannounced.
    if (sent != SendResult::Accepted && wake) slot.queue.wake();
    switch (sent) {
      case SendResult::Accepted:
        break;
      // The packet is lost for this output alone. The count goes up under the lock, and logging
      // happens outside it.
      case SendResult::Full: {
        std::uint64_t dropped;
        {
          std::lock_guard lock(slot.health->mutex);
          dropped = ++slot.health->health.dropped_frames;
          slot.health->health.state = OutputState::Degraded;
        }
        // Logs the 1st, 100th, 200th and so on, so a stalled server does not fill the log.
        if (dropped == 1 || dropped % 100 == 0)
          support::log_warn(kLog, "[broadcast_pipeline] output '{}' channel full — dropped {} packet(s)", slot.label,
                            dropped);
        break;
      }
      case SendResult::Disconnected: {
        std::lock_guard lock(slot.health->mutex);
        slot.health->health.state = OutputState::Failed;
        auto& last_error = slot.health->health.last_error;
        // A reason that is already recorded says more than this general text, so it is kept.
        if (!last_error || last_error->empty()) last_error = "Stream worker disconnected";
        break;
      }
    }
  }
}

// Blocks lost before they reached the pipeline are missing from every output, so each count grows
// by the same number. States are left as they are.
void BroadcastPipeline::note_lost_upstream(std::uint64_t blocks) {
  if (blocks == 0) return;
  auto count = [&](SharedHealth& h) {
    std::lock_guard lock(h.mutex);
    h.health.dropped_frames += blocks;
  };
  for (auto& slot : encoded_) count(*slot.health);
  for (auto& slot : pcm_) count(*slot.health);
}

// `failing` holds the text of the current error and is empty while all is well. A degraded output
// still gets each block, which is how it can recover; a failed one is skipped.
void BroadcastPipeline::feed_pcm(PcmSlot& slot, const AudioFrame& frame) {
  if (slot.health->state() == OutputState::Failed) return;
  auto r = slot.output->send_pcm(frame);
  if (!r) {
    {
      std::lock_guard lock(slot.health->mutex);
      slot.health->health.state = OutputState::Degraded;
      slot.health->health.last_error = r.error();
    }
    // Once per spell (and when the cause changes), not once per block.
    if (slot.failing != r.error())
      support::log_warn(kLog, "[broadcast_pipeline] PCM output '{}' error: {}", slot.label, r.error());
    slot.failing = r.error();
    return;
  }
  if (slot.failing.empty()) return;
  {
    std::lock_guard lock(slot.health->mutex);
    // Recovery undoes only what this method set: another state or another error text recorded in
    // the meantime stays.
    if (slot.health->health.state == OutputState::Degraded) slot.health->health.state = OutputState::OnAir;
    if (slot.health->health.last_error == slot.failing) slot.health->health.last_error.reset();
  }
  support::log_info(kLog, "[broadcast_pipeline] PCM output '{}' recovered", slot.label);
  slot.failing.clear();
}

// Titles travel through the same queue as the audio. The send does not wait, and its result is
// ignored, so a full queue loses the update.
void BroadcastPipeline::update_metadata(const std::string& title, const std::string& artist) {
  support::log_info(kLog, "[broadcast_pipeline] updating metadata: {} - {}", artist, title);
  // PCM sinks carry no titles; only the encoded outputs' workers hear of them.
  for (auto& slot : encoded_) (void)slot.queue.try_send(MetadataUpdate{title, artist});
}

bool BroadcastPipeline::remove_output(const std::string& id) {
  bool found = false;
  for (auto it = pcm_.begin(); it != pcm_.end(); ++it) {
    if (it->id != id) continue;
    // Taken out of the list before the erase, since the output must outlive its slot to be
    // stopped. The erase invalidates the iterator, hence the break below.
    auto slot = std::move(*it);
    pcm_.erase(it);
    slot.output->stop();
    slot.health->set_state(OutputState::Stopped);
    support::log_info(kLog, "[broadcast_pipeline] PCM output '{}' stopped and removed", slot.label);
    found = true;
    break;
  }
  for (auto it = encoded_.begin(); it != encoded_.end(); ++it) {
    if (it->id != id) continue;
    it->health->set_state(OutputState::Stopped);
    encoded_.erase(it);  // closes the queue's sending side
    support::log_info(kLog, "[broadcast_pipeline] Encoded output '{}' stopped and removed", id);
    found = true;
    break;
  }
  // Does not wait for the worker of the output just removed: if it is still busy, its handle stays
  // in workers_ until a later prune or join_workers collects it.
  prune_finished_workers();
  return found;
}

bool BroadcastPipeline::is_output_active(const std::string& id) const {
  for (const auto& slot : pcm_)
    if (slot.id == id) return is_active(slot.health->state());
  for (const auto& slot : encoded_)
    if (slot.id == id) return is_active(slot.health->state());
  return false;
}

std::vector<OutputHealth> BroadcastPipeline::output_health_snapshots() const {
  std::vector<OutputHealth> out;
  out.reserve(encoded_.size() + pcm_.size());
  for (const auto& slot : encoded_) out.push_back(slot.health->snapshot());
  for (const auto& slot : pcm_) out.push_back(slot.health->snapshot());
  return out;
}

void BroadcastPipeline::stop() {
  if (!running_) return;
  // Cleared first, so a second stop, such as the destructor's, returns at once.
  running_ = false;
  // The encoder may still hold samples that did not fill a packet. They must be queued before the
  // queues close below.
  auto tail = encoder_->flush();
  note_encoder_failure();
  if (!tail.empty()) {
    SharedPacket packet = std::make_shared<const Bytes>(std::move(tail));
    for (auto& slot : encoded_) {
      // Only an output that is connected delivers the tail; one that is down drops it,
      // so waiting for room in its queue would only hold up the stop.
      if (slot.health->is_connected())
        (void)slot.queue.send_within(packet, std::chrono::seconds(10));
      else
        (void)slot.queue.try_send(packet);
    }
  }
  // Closing the queues lets the workers run out, so this has to come before the join. Encoded
  // slots are gone after a stop, while PCM slots stay in the list as Stopped.
  encoded_.clear();
  join_workers();
  for (auto& slot : pcm_) {
    slot.output->stop();
    slot.health->set_state(OutputState::Stopped);
    support::log_debug(kLog, "[broadcast_pipeline] PCM output '{}' stopped", slot.label);
  }
  support::log_info(kLog, "[broadcast_pipeline] all outputs stopped");
}

// Only encoded outputs are marked, as PCM outputs do not depend on the encoder. The error text
// replaces the previous one, but only OnAir drops to Degraded, so a Failed or Starting output
// keeps its state.
void BroadcastPipeline::note_encoder_failure() {
  auto failure = encoder_->take_failure();
  if (!failure) return;
  for (auto& slot : encoded_) {
    std::lock_guard lock(slot.health->mutex);
    slot.health->health.last_error = *failure;
    if (slot.health->health.state == OutputState::OnAir) slot.health->health.state = OutputState::Degraded;
  }
}

// Nothing is stopped or closed here. The Failed state alone makes process_frame and feed_pcm pass
// these outputs by.
void BroadcastPipeline::fail_all_outputs(const std::string& error) {
  auto fail = [&](SharedHealth& h) {
    std::lock_guard lock(h.mutex);
    h.health.state = OutputState::Failed;
    h.health.last_error = error;
  };
  for (auto& slot : encoded_) fail(*slot.health);
  for (auto& slot : pcm_) fail(*slot.health);
}

void BroadcastPipeline::join_workers() {
  // The handles are moved to a local list, so workers_ is already empty while the joins wait, and
  // calling this again finds nothing to do.
  auto handles = std::move(workers_);
  workers_.clear();
  for (auto& w : handles) {
    if (w.thread.joinable()) w.thread.join();
    if (!w.failure->empty())
      support::log_error(kLog, "[broadcast_pipeline] worker thread '{}' panicked: {}", w.name, *w.failure);
  }
}

void BroadcastPipeline::prune_finished_workers() {
  std::vector<WorkerHandle> keep;
  for (auto& w : workers_) {
    // The acquire pairs with the release store at the end of the worker's lambda. Once the flag is
    // seen the thread has nothing left to do but return, so the join is brief.
    if (w.finished->load(std::memory_order_acquire)) {
      if (w.thread.joinable()) w.thread.join();
    } else {
      keep.push_back(std::move(w));
    }
  }
  workers_ = std::move(keep);
}

}  // namespace app_lib::broadcast
