// Broadcast run control: building and starting the pipeline, the tap and the encoder
// thread, single-output starts and stops on a running broadcast, and the status.
#include "app/broadcast_control.h"

#include <filesystem>
#include <type_traits>

#include "broadcast/build.h"
#include "db/velko_db.h"
#include "support/log.h"
#include "support/named_thread.h"
#include "support/timestamps.h"

namespace app_lib::app {
namespace {

constexpr support::ModulePath kLog{__FILE__};

// The output's own codec and bit rate, when given, decide a broadcast started for it.
void apply_output_codec(broadcast::BroadcastCfg& cfg, const broadcast::BroadcastOutputCfg& o) {
  // An absent codec, a codec with empty text or a bit rate of 0 leaves that encoder setting as it
  // was. The two are decided separately: an output that gives only 192 kbps changes the rate and
  // keeps the configured codec.
  if (o.codec && !o.codec->text().empty()) cfg.encoder.encoder_type = *o.codec;
  if (o.codec_bitrate_kbps && *o.codec_bitrate_kbps != 0) cfg.encoder.bitrate_kbps = *o.codec_bitrate_kbps;
}

struct OnAirTrack {
  std::string title;
  std::string artist;
};

// The on-air deck's track; its title falls back to the file name without its extension.
std::optional<OnAirTrack> on_air_track(const DeckMixer& mixer) {
  auto meta = mixer.on_air_meta();
  // No answer means the callers leave the pipeline's metadata alone. A track at "/music/Intro.mp3"
  // with no title gives "Intro"; an empty artist is passed on as it is.
  if (!meta || meta->track_path.empty()) return std::nullopt;
  std::string title = meta->title;
  if (title.empty()) title = std::filesystem::path(meta->track_path).stem().string();
  if (title.empty()) title = "Unknown Title";
  return OnAirTrack{title, meta->artist};
}

}  // namespace

template <class Fn>
auto BroadcastControl::under_control(Fn fn) {
  SleepAfter sleep_after;
  auto apply = [&] {
    // Empty after a failed start, a stop while off air or a start with the setting switched off:
    // the guard then stays as it was.
    if (sleep_after) sleep_.apply(*sleep_after);
  };
  if constexpr (std::is_void_v<decltype(fn(sleep_after))>) {
    {
      // control_ is not recursive, so `fn` must call the _locked methods; calling start() or
      // stop() from inside it would lock the mutex twice.
      std::lock_guard control(control_);
      fn(sleep_after);
    }
    apply();
  } else {
    // The inner lambda ends the lock's scope before the request is applied, while its result is
    // kept for the caller.
    auto result = [&] {
      std::lock_guard control(control_);
      return fn(sleep_after);
    }();
    apply();
    return result;
  }
}

bool BroadcastControl::running() const {
  // Pairs with the release stores in start_locked and stop_locked: a caller that reads true also
  // sees the pipeline and the tap stored before the flag was set.
  return taps_.broadcast_running->load(std::memory_order_acquire);
}

std::expected<void, std::string> BroadcastControl::start_locked(const broadcast::BroadcastCfg& cfg,
                                                                SleepAfter& sleep_after) {
  // Runs under control_, so no second start can pass this check meanwhile. Up to the exchange
  // below a failure just returns, with the slot, the tap and the flag untouched.
  if (running()) return std::unexpected(std::string("Broadcast already running"));
  const std::uint32_t rate = mixer_.sample_rate();
  auto built = broadcast::build_pipeline(cfg, rate);
  if (!built) return std::unexpected(built.error());
  if (auto r = (*built)->start(); !r) return std::unexpected(r.error());
  {
    // Declared before the lock and so destroyed after it: a pipeline left in the slot is released
    // without holding the mutex.
    std::unique_ptr<broadcast::BroadcastPipeline> old;
    std::lock_guard lock(pipeline_->mutex);
    old = std::exchange(pipeline_->value, std::move(*built));
  }
  // The encoder loop counts lost blocks from 0, so a tap kept from an earlier broadcast would
  // charge that one's drops to the new outputs.
  auto tap = std::make_shared<support::FrameChannel>(kBroadcastTapFrames, kBroadcastTapMaxSamples);
  {
    std::lock_guard lock(taps_.broadcast_tap->mutex);
    taps_.broadcast_tap->value = tap;
  }
  taps_.broadcast_running->store(true, std::memory_order_release);

  std::stop_source closed;
  // Written by the encoder thread and read by finish() only after the join, so the text needs no
  // lock of its own.
  auto failure = std::make_shared<std::string>();
  auto slot = pipeline_;
  // The thread owns its share of the tap and of the slot. It can therefore still drain the tap
  // after stop_locked has taken it out of taps_.
  auto thread = support::spawn_named("velko-broadcast-encoder", [tap, slot, stop = closed.get_token(), failure] {
    try {
      run_broadcast_encoder(tap, slot, stop);
    } catch (const std::exception& ex) {
      *failure = ex.what();
    }
  });
  if (!thread) {
    // Without a thread nothing would empty the tap, so the steps above are undone: first the flag
    // and the tap, then the pipeline.
    taps_.broadcast_running->store(false, std::memory_order_release);
    {
      std::lock_guard lock(taps_.broadcast_tap->mutex);
      taps_.broadcast_tap->value.reset();
    }
    // Moved out under the lock and stopped after it, so that nobody waits for the slot while the
    // pipeline shuts down.
    std::unique_ptr<broadcast::BroadcastPipeline> p;
    {
      std::lock_guard lock(pipeline_->mutex);
      p = std::move(pipeline_->value);
    }
    if (p) p->stop();
    return std::unexpected(fmt::format("failed to start broadcast worker: {}", thread.error()));
  }
  {
    std::lock_guard lock(encoder_thread_.mutex);
    // Copies of a stop_source share one stop state, so the request finish() makes on this copy
    // reaches the token the thread holds.
    encoder_thread_.value = EncoderThread(std::move(*thread), closed, failure);
  }
  // A track already on air is announced at once. It is read before the slot is locked, which keeps
  // the mixer's work out of that lock.
  if (auto track = on_air_track(mixer_)) {
    std::lock_guard lock(pipeline_->mutex);
    if (pipeline_->value) pipeline_->value->update_metadata(track->title, track->artist);
  }
  std::size_t enabled = 0;
  // Each flag adds 0 or 1, so true, false, true gives 2; the count serves the log line only.
  for (const auto& o : cfg.outputs) enabled += o.enabled;
  support::log_info(kLog, "[broadcast] Pipeline started — encoder={}, outputs={}", cfg.encoder.encoder_type.text(),
                    enabled);
  // Read and stamped under the database slot: a settings save that stores a change
  // after this read stamps its own request later, and so decides.
  sleep_after = storage_.with_db([&](db::VelkoDb* db) -> SleepAfter {
    if (!prevention_setting(db)) return std::nullopt;
    return sleep_.stamp(true);
  });
  return {};
}

void BroadcastControl::stop_locked(SleepAfter& sleep_after) {
  // Off air this leaves sleep_after empty, so a repeated stop changes nothing. The caller holds
  // control_.
  if (!running()) return;
  taps_.broadcast_running->store(false, std::memory_order_release);
  {
    std::lock_guard lock(taps_.broadcast_tap->mutex);
    taps_.broadcast_tap->value.reset();  // the render callback offers nothing more
  }
  {
    // The pipeline slot must not be locked during this wait: the draining thread locks it for each
    // block, and the join would never end. The pipeline also has to stay in place until then,
    // because the drain breaks off as soon as it finds the slot empty, losing up to 64 waiting
    // blocks.
    std::lock_guard lock(encoder_thread_.mutex);
    // The thread drains what is still in the tap before it ends; a failure it
    // ended by was logged when it happened.
    (void)encoder_thread_.value.finish();
    encoder_thread_.value = EncoderThread();
  }
  {
    std::lock_guard lock(pipeline_->mutex);
    if (pipeline_->value) {
      pipeline_->value->stop();
      pipeline_->value.reset();
    }
  }
  // The setting is not asked here: it may have been switched off since the hold was taken, and the
  // hold must still end.
  sleep_after = sleep_.stamp(false);
  support::log_info(kLog, "[broadcast] Pipeline stopped");
}

std::expected<void, std::string> BroadcastControl::start() {
  return under_control([&](SleepAfter& sleep_after) {
    // A copy, so the output's codec shapes this broadcast without changing the stored
    // configuration. The first enabled output that takes encoded audio decides: with A disabled, B
    // at 128 kbps and C at 320, the encoder runs at 128.
    auto cfg = cfg_.copy();
    for (const auto& o : cfg.outputs) {
      if (!o.enabled || !broadcast::takes_encoded(o.output_type)) continue;
      apply_output_codec(cfg, o);
      break;
    }
    return start_locked(cfg, sleep_after);
  });
}

std::expected<void, std::string> BroadcastControl::start_with(const broadcast::BroadcastCfg& cfg) {
  // The configuration is used as given: no output's own codec is applied, and cfg_ is neither read
  // nor replaced.
  return under_control([&](SleepAfter& sleep_after) { return start_locked(cfg, sleep_after); });
}

void BroadcastControl::stop() {
  under_control([&](SleepAfter& sleep_after) { stop_locked(sleep_after); });
}

std::expected<void, std::string> BroadcastControl::start_output(std::string_view output_id) {
  return under_control([&](SleepAfter& sleep_after) { return start_output_locked(output_id, sleep_after); });
}

std::expected<void, std::string> BroadcastControl::start_output_locked(std::string_view output_id,
                                                                       SleepAfter& sleep_after) {
  auto cfg = cfg_.copy();
  const auto not_found = fmt::format("Output '{}' not found in broadcast configuration", output_id);
  // Off air, a broadcast is started for this output alone by disabling the others in the copy. If
  // an id occurs twice, both entries are enabled and the first one's codec counts.
  if (!running()) {
    bool matched = false;
    for (auto& o : cfg.outputs) {
      o.enabled = o.id == output_id;
      if (o.enabled) {
        if (!matched) apply_output_codec(cfg, o);
        matched = true;
      }
    }
    if (!matched) return std::unexpected(not_found);
    return start_locked(cfg, sleep_after);
  }
  const broadcast::BroadcastOutputCfg* output = nullptr;
  for (const auto& o : cfg.outputs)
    if (o.id == output_id) {
      output = &o;
      break;
    }
  if (!output) return std::unexpected(not_found);
  // Held from the health check to the metadata update, so the encoder hands over no block between
  // removing an old worker and adding the new one.
  std::lock_guard lock(pipeline_->mutex);
  auto& p = pipeline_->value;
  if (!p) return std::unexpected(std::string("Broadcast pipeline is not running"));
  const std::string id(output_id);
  bool present = false;
  for (const auto& h : p->output_health_snapshots()) present |= h.id == id;
  // An output can be listed without being active. An active one makes the call succeed unchanged;
  // an inactive one is removed first, so the id is not added beside its old entry.
  if (present) {
    if (p->is_output_active(id)) {
      support::log_info(kLog, "[broadcast] Output '{}' is already running", id);
      return {};
    }
    support::log_info(kLog, "[broadcast] Output '{}' was in stopped/failed state — replacing with fresh worker", id);
    p->remove_output(id);
  }
  if (auto r = broadcast::add_output_to_pipeline(*p, *output, cfg, mixer_.sample_rate()); !r) return r;
  support::log_info(kLog, "[broadcast] Dynamically started output '{}' ({}) on running pipeline", id,
                    output->output_type.text());
  // The title sent when the broadcast started went out before this output joined.
  if (auto track = on_air_track(mixer_)) p->update_metadata(track->title, track->artist);
  return {};
}

void BroadcastControl::stop_output(std::string_view output_id) {
  under_control([&](SleepAfter& sleep_after) { stop_output_locked(output_id, sleep_after); });
}

void BroadcastControl::stop_output_locked(std::string_view output_id, SleepAfter& sleep_after) {
  if (!running()) return;
  // Carried out of the block because stop_locked locks the slot itself and waits for a thread that
  // needs it.
  bool none_left = false;
  {
    std::lock_guard lock(pipeline_->mutex);
    if (pipeline_->value) {
      pipeline_->value->remove_output(std::string(output_id));
      // Both kinds must be gone: a single PCM output keeps the broadcast running.
      none_left = pipeline_->value->encoded_output_count() == 0 && pipeline_->value->pcm_output_count() == 0;
    }
  }
  if (none_left) {
    stop_locked(sleep_after);
    support::log_info(kLog, "[broadcast] All outputs stopped — stopped broadcast pipeline");
    return;
  }
  support::log_info(kLog, "[broadcast] Dynamically stopped output '{}' on running pipeline", output_id);
}

broadcast::BroadcastStatus BroadcastControl::status() const {
  broadcast::BroadcastStatus st;
  // Held throughout, with the slot locked inside it. Code holding the slot must therefore not wait
  // for cfg_, which is why start_output_locked copies the configuration first.
  std::lock_guard cfg_lock(cfg_.mutex);
  const auto& cfg = cfg_.value;
  {
    std::lock_guard lock(pipeline_->mutex);
    if (pipeline_->value) st.outputs = pipeline_->value->output_health_snapshots();
  }
  // Configured outputs the pipeline does not have get a fresh entry, so off air the list still
  // shows them. With a in the pipeline and a and b configured, a keeps its live health and b is
  // added.
  for (const auto& o : cfg.outputs) {
    bool listed = false;
    for (const auto& h : st.outputs) listed |= h.id == o.id;
    if (!listed) st.outputs.push_back(broadcast::OutputHealth::make(o.id, o.label, o.output_type));
  }
  // Counts by live state, not by the configured flag: three configured outputs with one active
  // give 1 here and 3 in output_count.
  for (const auto& h : st.outputs) st.enabled_output_count += broadcast::is_active(h.state);
  st.running = running();
  st.encoder_type = cfg.encoder.encoder_type;
  st.output_count = cfg.outputs.size();
  return st;
}

void BroadcastControl::update_now_playing(broadcast::BroadcastNowPlaying record) {
  // A timestamp of 0 stands for none given.
  if (record.timestamp_ms == 0) record.timestamp_ms = static_cast<std::uint64_t>(support::unix_millis_now());
  {
    std::lock_guard lock(pipeline_->mutex);
    if (pipeline_->value) pipeline_->value->update_metadata(record.title, record.artist);
  }
  // Sent after the slot is released, and off air too.
  events_.emit("broadcast-now-playing", record.to_json());
}

}  // namespace app_lib::app
