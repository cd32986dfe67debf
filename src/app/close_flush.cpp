#include "app/close_flush.h"

#include <fmt/format.h>

#include "app/broadcast_control.h"
#include "app/chains.h"
#include "app/deck_mixer.h"
#include "app/engine_storage.h"
#include "app/play_queue.h"
#include "db/velko_db.h"
#include "support/json_text.h"
#include "support/log.h"

namespace app_lib::app {
namespace {

constexpr support::ModulePath kLog{__FILE__};

}  // namespace

void CloseFlush::run() {
  storage_.with_db([&](db::VelkoDb* store) {
    if (!store) return;
    // Writes still in flight land first, so the final values below are the last word.
    storage_.flush_writer();
    bool held = queue_.write_to(*store).has_value();
    held = chains_.write_all(*store) && held;
    // The window is closing: a refused write is only logged (once for each kind).
    const std::pair<std::string_view, std::string> settings[] = {
        {"broadcast_config", broadcast_.config_text()},
        {settings::kSessionStateKey, support::dump_json_text(mixer_.capture_session_state().to_json())},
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
