// Session state of the engine and the close-request flush.
#include <fmt/format.h>

#include "app/engine.h"
#include "db/velko_db.h"
#include "support/json_text.h"
#include "support/log.h"

namespace app_lib::app {
namespace {
constexpr support::ModulePath kLog{__FILE__};
}  // namespace

settings::SessionState AudioEngine::capture_session_state() {
  return mixer_.capture_session_state();
}

std::optional<settings::SessionState> AudioEngine::session_levels() {
  return mixer_.session_levels();
}

void AudioEngine::save_session_state_debounced() {
  if (!storage_.data_dir()) return;
  std::string text = support::dump_json_text(capture_session_state().to_json());
  // Posting never waits for the database; the writer keeps the latest text per key.
  storage_.post_setting(std::string(settings::kSessionStateKey), std::move(text));
}

void AudioEngine::flush_all() {
  storage_.with_db([&](db::VelkoDb* store) {
    if (!store) return;
    // Writes still in flight land first, so the final values below are the last word.
    storage_.flush_writer();
    bool held = queue_.write_to(*store).has_value();
    held = chains_.write_all(*store) && held;
    // The window is closing: a refused write is only logged (once for each kind).
    const std::pair<std::string_view, std::string> settings[] = {
        {"broadcast_config", broadcast_.config_text()},
        {settings::kSessionStateKey, support::dump_json_text(capture_session_state().to_json())},
    };
    for (const auto& [key, text] : settings) {
      auto saved = store->set_setting(key, text);
      held = held && saved;
      if (storage_.save_failures().first_failure(key, saved, fmt::format("The setting {} was not stored", key)))
        support::log_error(kLog, "[flush] Saving {} failed: {}", key, saved.error());
    }
    if (held)
      support::log_info(kLog, "[flush] All state flushed to DB");
    else
      support::log_error(kLog, "[flush] Not all state reached the database");
  });
}

}  // namespace app_lib::app
