/*
 * Runs the calendar blocks that have fallen due and records what came of each. For each due block,
 * run_due calls handle, which marks the block, checks its queue condition and passes it to act.
 * The Outcome that act returns goes into the automation log through log_row, with the block's id
 * as the rule id. The event goes out between those two steps, so listeners hear of a block once
 * its action has been tried. A block skipped by its condition gets a log row but no event.
 */
#include "app/schedule_executor.h"

#include <filesystem>

#include <fmt/format.h>

#include "db/velko_db.h"
#include "media/metadata.h"
#include "media/tags.h"
#include "schedule/local_time.h"
#include "schedule/schedule_engine.h"
#include "support/json_record.h"
#include "support/log.h"
#include "support/timestamps.h"

namespace app_lib::app {
namespace {

constexpr support::ModulePath kLog{__FILE__};

// Decides from a queue length the caller has already taken, so the answer holds for that moment
// only. A block without a condition passes, and so does a condition type outside the three cases.
// With 2 entries queued, QueueEmpty gives false and QueueNotEmpty gives true.
bool condition_met(const schedule::ScheduleBlock& block, std::size_t queued) {
  if (!block.condition) return true;
  switch (block.condition->condition_type) {
    case schedule::ConditionType::Always:
      return true;
    case schedule::ConditionType::QueueEmpty:
      if (queued == 0) return true;
      support::log_info(kLog, "[scheduler] Skipped '{}': queue not empty", block.label);
      return false;
    case schedule::ConditionType::QueueNotEmpty:
      if (queued > 0) return true;
      support::log_info(kLog, "[scheduler] Skipped '{}': queue is empty", block.label);
      return false;
  }
  return true;
}

// The error_code overload keeps an unreadable path from throwing out of the scheduler step; it
// counts as no file. A directory gives false as well.
bool is_file(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && !ec;
}

// The queue shows the file as it is: its own title, artist and length; the block's
// label, artist and slot length only where the file says nothing.
library::playlists::PlaylistEntry file_entry(const schedule::ScheduleBlock& block) {
  library::playlists::PlaylistEntry track;
  track.path = *block.path;
  media::RawTags tags = media::read_tags(track.path);
  // A title of only spaces or tabs counts as missing, so the queue shows the block's label instead
  // of a blank line.
  const bool titled = tags.title && tags.title->find_first_not_of(" \t") != std::string::npos;
  track.title = titled ? *tags.title : block.label;
  track.artist = tags.artist && !tags.artist->empty() ? tags.artist : block.artist;
  track.album = tags.album && !tags.album->empty() ? tags.album : std::nullopt;
  auto info = media::metadata::probe_audio_info(track.path);
  // A probe that fails or reports zero length falls back to the slot: a 3-minute block gives 180.0
  // seconds.
  track.duration_secs =
      info && info->duration_secs > 0 ? info->duration_secs : static_cast<double>(block.duration_minutes) * 60.0;
  return track;
}

}  // namespace

void ScheduleExecutor::run_due() {
  // The callback gets null while there is no calendar, and the step then does nothing until a
  // later call.
  automation_.with_schedule([&](schedule::ScheduleEngine* calendar) {
    if (!calendar) return;
    for (const auto& block : calendar->get_due_blocks()) handle(*calendar, block);
  });
}

void ScheduleExecutor::handle(schedule::ScheduleEngine& calendar, const schedule::ScheduleBlock& block) {
  // Marked first, whatever follows: a block skipped by its condition has had its turn too.
  (void)calendar.mark_executed(block.id, schedule::local_rfc3339(calendar.now()));
  support::log_info(kLog, "[scheduler] Executing schedule block: {} ({})", block.label, block.block_type);
  // The length is read afresh for each block, so entries queued by an earlier block in the same
  // pass count here: a playlist block that filled the queue makes a following QueueEmpty block
  // skip.
  if (!condition_met(block, queue_.snapshot().size())) {
    // The skip is logged as a success, since the block did what its condition asked.
    log_row(block, "skip", {true, fmt::format("Skipped block '{}': queue condition not met", block.label)});
    return;
  }
  // The event below is sent whatever the outcome; only the log row tells a failed block from one
  // that played.
  Outcome outcome = act(block);
  events_.emit_built("schedule-block-started", [&] {
    return support::RecordWriter()
        .field("id", block.id)
        .field("label", block.label)
        .field("blockType", block.block_type)
        .done();
  });
  log_row(block, "play_" + block.block_type, outcome);
}

ScheduleExecutor::Outcome ScheduleExecutor::act(const schedule::ScheduleBlock& block) {
  const std::string triggered = fmt::format("Triggered schedule block '{}' ({})", block.label, block.block_type);
  if (block.block_type == "playlist" && block.playlist_id) {
    // The entries are taken out of the playlist slot first, so the deck feed is called after that
    // slot has been released. A missing engine and an unknown playlist both come out as an empty
    // list.
    auto entries = playlists_.with_engine([&](library::playlists::PlaylistEngine* e) {
      auto p = e ? e->get(*block.playlist_id) : std::nullopt;
      return p ? p->entries : std::vector<library::playlists::PlaylistEntry>{};
    });
    // Stored order, each behind the urgent entries already at the head. A failed save
    // is logged and announced by the queue; the block is queued all the same.
    const bool none = entries.empty();
    feed_.push_urgent_all(std::move(entries));
    queue_.emit_changed();
    if (none)
      return {false, fmt::format("Schedule block '{}' queued nothing: playlist {} is missing or empty", block.label,
                                 *block.playlist_id)};
    return {true, triggered};
  }
  if (block.block_type == "file" && block.path) {
    if (!is_file(*block.path))
      return {false, fmt::format("Schedule block '{}' played nothing: file not found: {}", block.label, *block.path)};
    if (block.interrupt) {
      mixer_.load_track(support::Deck::A, *block.path, true);
      return {true, triggered};
    }
    feed_.play_next(file_entry(block));
    return {true, triggered};
  }
  // A live block ends here: it has nothing to queue or play, so its event and log row are its
  // whole effect.
  return {true, triggered};
}

void ScheduleExecutor::log_row(const schedule::ScheduleBlock& block, std::string action, const Outcome& outcome) {
  db::DbAutomationLogEntry row;
  row.rule_id = block.id;
  row.station_id = "local";
  // The log time is UTC, while the calendar's executed mark uses local time; the two texts can
  // differ for the same moment.
  row.fired_at = support::rfc3339_utc(support::now());
  row.trigger_type = "schedule";
  row.action_type = std::move(action);
  row.result = outcome.result;
  row.success = outcome.success;
  // A row that cannot be written costs only the log entry: without a database it is dropped, and a
  // failed append leaves a warning. The block's action stands either way.
  storage_.with_db([&](db::VelkoDb* db) {
    if (!db) return;
    if (auto r = db->automation_log_append(row); !r)
      support::log_warn(kLog, "[scheduler] Automation log write failed: {}", r.error());
  });
}

}  // namespace app_lib::app
