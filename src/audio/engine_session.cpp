// Session state of the engine and the close-request flush.
#include "audio/engine.h"
#include "db/velko_db.h"
#include "support/json_text.h"
#include "support/log.h"

namespace app_lib::audio {
namespace {

constexpr std::string_view kTarget = "audio::engine";

settings::DeckSessionState capture_deck(const DeckControl& deck, float gain) {
  DeckMeta meta = deck.meta_copy();
  std::uint64_t position = deck.position.load(std::memory_order_relaxed);
  settings::DeckSessionState s;
  if (!meta.track_path.empty()) s.track_path = meta.track_path;
  s.position_secs = meta.sample_rate ? static_cast<double>(position) / meta.sample_rate : 0.0;
  s.gain = gain;
  return s;
}

}  // namespace

settings::SessionState AudioEngine::capture_session_state() {
  std::lock_guard lock(graph->mutex);
  const GraphControl& g = graph->value;
  settings::SessionState s;
  s.deck_a = capture_deck(*deck_a, g.deck_a_gain);
  s.deck_b = capture_deck(*deck_b, g.deck_b_gain);
  s.crossfader_pos = g.crossfader;
  s.crossfader_curve = g.crossfader_curve;
  s.master_gain = g.master_gain;
  return s;
}

void AudioEngine::save_session_state_debounced() {
  if (!app_data_dir.copy()) return;
  std::string text = support::dump_json_text(capture_session_state().to_json());
  std::shared_ptr<support::LatestWriter> writer;
  {
    std::lock_guard lock(db->mutex);
    if (!db->value) return;
    writer = settings_writer.copy();
  }
  // Posting never waits for the database; the writer keeps the latest text per key.
  if (writer) writer->post(std::string(settings::kSessionStateKey), std::move(text));
}

void AudioEngine::flush_all() {
  std::lock_guard lock(db->mutex);
  if (!db->value) return;
  db::VelkoDb& store = *db->value;
  // Writes still in flight land first, so the final values below are the last word.
  if (auto writer = settings_writer.copy()) writer->flush();

  if (auto saved = store.queue_save_all(queue_rows(queue->snapshot())); !saved)
    support::log_error(kTarget, "[flush] Queue save failed: {}", saved.error());

  store.set_setting("broadcast_config", broadcast::write_broadcast_cfg_json(broadcast_cfg.copy()));

  store.set_setting(settings::kSessionStateKey, support::dump_json_text(capture_session_state().to_json()));

  support::log_info(kTarget, "[flush] All state flushed to DB");
}

}  // namespace app_lib::audio
