// Broadcast run control: building and starting the pipeline, the tap and the encoder
// thread, single-output starts and stops on a running broadcast, and the status.
#include <chrono>
#include <filesystem>

#include "broadcast/build.h"
#include "broadcast/pipeline.h"
#include "audio/engine.h"
#include "support/log.h"
#include "support/named_thread.h"

namespace app_lib::audio {

namespace {

constexpr const char* kTarget = "app_lib::audio::engine";

// The comparison is exact and case-sensitive. An output of another type is passed over when a full
// start looks for the output that decides the codec.
bool is_encoded_type(const std::string& t) {
  return t == "icecast" || t == "shoutcast" || t == "srt" || t == "rtp" || t == "hls" || t == "file";
}

// The output's own codec and bit rate, when given, decide a broadcast started for it.
void apply_output_codec(broadcast::BroadcastCfg& cfg, const broadcast::BroadcastOutputCfg& o) {
  // The two settings are taken independently. An output that names a codec but has no bit rate, or
  // a bit rate of 0, changes the codec and keeps the configuration's bit rate.
  if (o.codec && !o.codec->empty()) cfg.encoder.encoder_type = *o.codec;
  if (o.codec_bitrate_kbps && *o.codec_bitrate_kbps != 0) cfg.encoder.bitrate_kbps = *o.codec_bitrate_kbps;
}

struct OnAirTrack {
  std::string title;
  std::string artist;
};

// The deck on air: the only playing one; with both playing, A while the crossfader is
// at or below 0.5. Its title falls back to the file name without its extension.
std::optional<OnAirTrack> on_air_track(AudioEngine& e) {
  const bool a = e.deck_a->playing.load(), b = e.deck_b->playing.load();
  if (!a && !b) return std::nullopt;
  bool use_a = a && !b;
  if (a && b) {
    // The graph lock ends with this block, before the deck's metadata is copied, so the two are
    // not held together.
    std::lock_guard lock(e.graph->mutex);
    use_a = e.graph->value.crossfader <= 0.5f;
  }
  DeckMeta meta = (use_a ? e.deck_a : e.deck_b)->meta_copy();
  if (meta.track_path.empty()) return std::nullopt;
  std::string title = meta.title;
  if (title.empty()) title = std::filesystem::path(meta.track_path).stem().string();
  // Reached when the path has no file name part, as with "/music/", whose stem is empty.
  if (title.empty()) title = "Unknown Title";
  return OnAirTrack{title, meta.artist};
}

// The caller must hold broadcast_control, since the running check and the steps after it are one
// unit. The pipeline is built and started before any shared slot changes, so a failure up to that
// point leaves the engine as it was.
std::expected<void, std::string> start_locked(AudioEngine& e, broadcast::BroadcastCfg cfg) {
  if (e.broadcast_running->load(std::memory_order_acquire)) return std::unexpected(std::string("Broadcast already running"));
  const std::uint32_t rate = e.sample_rate->load();
  auto built = broadcast::build_pipeline(cfg, rate);
  if (!built) return std::unexpected(built.error());
  if (auto r = (*built)->start(); !r) return std::unexpected(r.error());
  {
    // Declared before the lock guard and so destroyed after it: a replaced pipeline is released
    // once the mutex is free.
    std::unique_ptr<broadcast::BroadcastPipeline> old;
    std::lock_guard lock(e.pipeline->mutex);
    old = std::exchange(e.pipeline->value, std::move(*built));
  }
  // Each start makes a new channel, so frames queued for an earlier broadcast cannot reach this
  // one.
  auto tap = std::make_shared<support::FrameChannel>(kBroadcastTapFrames, kBroadcastTapMaxSamples);
  {
    std::lock_guard lock(e.broadcast_tap->mutex);
    e.broadcast_tap->value = tap;
  }
  // Set only after the pipeline and the tap are in place. The release store pairs with the
  // callback's acquire load, so a callback that sees true also sees those writes.
  e.broadcast_running->store(true, std::memory_order_release);

  // Both are shared with the thread, which keeps running after this function has returned.
  auto closed = std::make_shared<std::atomic<bool>>(false);
  auto failure = std::make_shared<std::string>();
  auto slot = e.pipeline;
  auto thread = support::spawn_named("velko-broadcast-encoder", [tap, slot, closed, failure] {
    // An exception leaving a thread function would end the process, so its text is kept for the
    // stop to log.
    try {
      run_broadcast_encoder(tap, slot, closed);
    } catch (const std::exception& ex) {
      *failure = ex.what();
    }
  });
  if (!thread) {
    // Undoes the start: the flag first so the callback stops feeding, then the tap, then the
    // pipeline, which is moved out and stopped without holding its mutex.
    e.broadcast_running->store(false, std::memory_order_release);
    {
      std::lock_guard lock(e.broadcast_tap->mutex);
      e.broadcast_tap->value.reset();
    }
    std::unique_ptr<broadcast::BroadcastPipeline> p;
    {
      std::lock_guard lock(e.pipeline->mutex);
      p = std::move(e.pipeline->value);
    }
    if (p) p->stop();
    return std::unexpected(fmt::format("failed to start broadcast worker: {}", thread.error()));
  }
  {
    std::lock_guard lock(e.encoder_thread.mutex);
    e.encoder_thread.value = EncoderThread(std::move(*thread), closed, failure);
  }
  // The track is looked up before the pipeline lock is taken, so the encoder does not wait for the
  // graph or deck locks.
  if (auto track = on_air_track(e)) {
    std::lock_guard lock(e.pipeline->mutex);
    if (e.pipeline->value) e.pipeline->value->update_metadata(track->title, track->artist);
  }
  std::size_t enabled = 0;
  for (const auto& o : cfg.outputs) enabled += o.enabled;
  support::log_info(kTarget, "[broadcast] Pipeline started — encoder={}, outputs={}", cfg.encoder.encoder_type, enabled);
  // Comes last, so a start that failed earlier holds no sleep lock.
  if (e.is_sleep_prevention_enabled()) e.acquire_sleep_lock();
  return {};
}

// The caller must hold broadcast_control. The order follows the audio: cut the source, let the
// encoder thread empty the tap, then stop the pipeline. Stopping the pipeline earlier would lose
// the drained frames.
void stop_locked(AudioEngine& e) {
  if (!e.broadcast_running->load(std::memory_order_acquire)) return;
  e.broadcast_running->store(false, std::memory_order_release);
  {
    std::lock_guard lock(e.broadcast_tap->mutex);
    e.broadcast_tap->value.reset();  // the render callback offers nothing more
  }
  {
    // The pipeline mutex must not be held here. The encoder thread takes it for each frame, so
    // waiting for the thread while holding it would deadlock.
    std::lock_guard lock(e.encoder_thread.mutex);
    // The thread drains what is still in the tap before it ends.
    if (auto failed = e.encoder_thread.value.finish())
      support::log_error(kTarget, "[broadcast] worker thread panicked: {}", *failed);
    e.encoder_thread.value = EncoderThread();
  }
  {
    std::lock_guard lock(e.pipeline->mutex);
    if (e.pipeline->value) {
      e.pipeline->value->stop();
      e.pipeline->value.reset();
    }
  }
  e.release_sleep_lock();
  support::log_info(kTarget, "[broadcast] Pipeline stopped");
}

}  // namespace

// Runs on the encoder thread in two phases: it feeds frames to the pipeline until closed is set,
// then empties what the tap still holds.
void run_broadcast_encoder(std::shared_ptr<support::FrameChannel> tap, std::shared_ptr<PipelineSlot> pipeline,
                           std::shared_ptr<std::atomic<bool>> closed) {
  support::Frame frame;
  broadcast::AudioFrame block;
  auto process = [&] {
    // The sample buffer is swapped into the block and back again afterwards, so it passes between
    // the two structs without being copied.
    block.samples.swap(frame.samples);
    block.sample_rate = frame.sample_rate;
    block.channels = static_cast<std::uint8_t>(frame.channels);
    bool present;
    {
      // Locked per frame, so outputs can be added or removed and metadata updated between two
      // frames.
      std::lock_guard lock(pipeline->mutex);
      present = pipeline->value != nullptr;
      if (present) pipeline->value->process_frame(block);
    }
    frame.samples.swap(block.samples);
    return present;
  };
  // The wait is limited to 20 ms, so the closed flag is checked again even when no audio arrives.
  while (!closed->load(std::memory_order_acquire))
    if (tap->pop_wait(frame, std::chrono::milliseconds(20))) process();
  // With the pipeline gone the remaining frames have nowhere to go, so the drain ends at the first
  // one.
  while (tap->try_pop(frame))
    if (!process()) break;
}

std::expected<void, std::string> AudioEngine::start_broadcast() {
  std::lock_guard control(broadcast_control);
  auto cfg = broadcast_cfg.copy();
  // The first enabled encoded output decides the codec. With a disabled icecast, an enabled srt
  // and an enabled file output, the srt one does. The change stays in this copy, so the stored
  // configuration is untouched.
  for (const auto& o : cfg.outputs) {
    if (!o.enabled || !is_encoded_type(o.output_type)) continue;
    apply_output_codec(cfg, o);
    break;
  }
  return start_locked(*this, std::move(cfg));
}

std::expected<void, std::string> AudioEngine::start_broadcast_with_cfg(broadcast::BroadcastCfg cfg) {
  std::lock_guard control(broadcast_control);
  // The given configuration is used as it stands: output codecs are not applied to the encoder and
  // the stored configuration is not replaced.
  return start_locked(*this, std::move(cfg));
}

void AudioEngine::stop_broadcast() {
  std::lock_guard control(broadcast_control);
  stop_locked(*this);
}

// Works in two ways. With nothing on air it starts a whole broadcast with just this output
// enabled; on a running broadcast it adds the output to the live pipeline.
std::expected<void, std::string> AudioEngine::start_broadcast_output(std::string_view output_id) {
  std::lock_guard control(broadcast_control);
  auto cfg = broadcast_cfg.copy();
  const auto not_found = fmt::format("Output '{}' not found in broadcast configuration", output_id);
  if (!broadcast_running->load(std::memory_order_acquire)) {
    bool matched = false;
    for (auto& o : cfg.outputs) {
      // Rewrites the flag of each output in the copy, switching the others off. If several share
      // the id, all are enabled and the first one sets the codec.
      o.enabled = o.id == output_id;
      if (o.enabled) {
        if (!matched) apply_output_codec(cfg, o);
        matched = true;
      }
    }
    if (!matched) return std::unexpected(not_found);
    return start_locked(*this, std::move(cfg));
  }
  const broadcast::BroadcastOutputCfg* output = nullptr;
  for (const auto& o : cfg.outputs)
    if (o.id == output_id) {
      output = &o;
      break;
    }
  if (!output) return std::unexpected(not_found);
  // Held to the end of the function, so the encoder processes no frame between the removal of an
  // old worker and the addition of its replacement.
  std::lock_guard lock(pipeline->mutex);
  auto& p = pipeline->value;
  if (!p) return std::unexpected(std::string("Broadcast pipeline is not running"));
  const std::string id(output_id);
  bool present = false;
  for (const auto& h : p->output_health_snapshots()) present |= h.id == id;
  if (present) {
    // Starting an active output again succeeds and leaves its worker alone.
    if (p->is_output_active(id)) {
      support::log_info(kTarget, "[broadcast] Output '{}' is already running", id);
      return {};
    }
    support::log_info(kTarget, "[broadcast] Output '{}' was in stopped/failed state — replacing with fresh worker", id);
    p->remove_output(id);
  }
  if (auto r = broadcast::add_output_to_pipeline(*p, *output, cfg, sample_rate->load()); !r) return r;
  support::log_info(kTarget, "[broadcast] Dynamically started output '{}' ({}) on running pipeline", id,
                    output->output_type);
  // This takes the graph lock while the pipeline lock is held, so code holding the graph must not
  // go on to lock the pipeline.
  if (auto track = on_air_track(*this)) p->update_metadata(track->title, track->artist);
  return {};
}

void AudioEngine::stop_broadcast_output(std::string_view output_id) {
  std::lock_guard control(broadcast_control);
  if (!broadcast_running->load(std::memory_order_acquire)) return;
  bool none_left = false;
  {
    std::lock_guard lock(pipeline->mutex);
    if (pipeline->value) {
      pipeline->value->remove_output(std::string(output_id));
      // Only noted here and acted on after the block, because the full stop locks this same
      // non-recursive mutex and waits for the encoder thread, which needs it too.
      none_left = pipeline->value->encoded_output_count() == 0 && pipeline->value->pcm_output_count() == 0;
    }
  }
  if (none_left) {
    stop_locked(*this);
    support::log_info(kTarget, "[broadcast] All outputs stopped — stopped broadcast pipeline");
    return;
  }
  support::log_info(kTarget, "[broadcast] Dynamically stopped output '{}' on running pipeline", output_id);
}

broadcast::BroadcastStatus AudioEngine::broadcast_status() {
  broadcast::BroadcastStatus st;
  // Held until return because cfg is a reference into the guarded value. The order here is
  // configuration first, then pipeline.
  std::lock_guard cfg_lock(broadcast_cfg.mutex);
  const auto& cfg = broadcast_cfg.value;
  {
    std::lock_guard lock(pipeline->mutex);
    if (pipeline->value) st.outputs = pipeline->value->output_health_snapshots();
  }
  for (const auto& o : cfg.outputs) {
    bool listed = false;
    for (const auto& h : st.outputs) listed |= h.id == o.id;
    // Configured outputs the pipeline does not report get a fresh health record after the live
    // ones. With A, B and C configured and only B live, the list is B, A, C.
    if (!listed) st.outputs.push_back(broadcast::OutputHealth::make(o.id, o.label, o.output_type));
  }
  // Counts outputs whose health state is active, not those with the enabled flag set in the
  // configuration.
  for (const auto& h : st.outputs) st.enabled_output_count += broadcast::is_active(h.state);
  st.running = broadcast_running->load(std::memory_order_acquire);
  st.encoder_type = cfg.encoder.encoder_type;
  st.output_count = cfg.outputs.size();
  return st;
}

void AudioEngine::update_now_playing(broadcast::BroadcastNowPlaying record) {
  // A timestamp of 0 means none was given, so the current wall-clock time in milliseconds is
  // filled in before the event is built.
  if (record.timestamp_ms == 0)
    record.timestamp_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  {
    std::lock_guard lock(pipeline->mutex);
    if (pipeline->value) pipeline->value->update_metadata(record.title, record.artist);
  }
  // The pipeline lock is already released, so emitting the event does not hold up the encoder. The
  // event goes out even when no broadcast is running.
  std::lock_guard lock(app_handle->mutex);
  if (app_handle->value) app_handle->value->emit("broadcast-now-playing", record.to_json());
}

}  // namespace app_lib::audio
