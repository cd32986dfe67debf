// The one road from the back end to the front end: named events with JSON payloads,
// plus the folders and restart that only the shell knows.
// The window implements it over WebKitGTK, velko-cmd prints, unit tests record.
// Thread contract: every method may be called from any thread, including the reporter.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/json_value.h"

namespace app_lib::support {

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // Per-user application-data folder (already including "velko").
  virtual std::optional<std::filesystem::path> app_data_dir() const = 0;
  virtual std::optional<std::filesystem::path> resource_dir() const = 0;
  virtual void restart() = 0;
  // True when the front end decides what plays after a track (the window's page runs
  // the crossfades and takes the queue head itself); the engine then leaves a deck that
  // reached its end to it instead of taking the head as well.
  virtual bool front_end_runs_transitions() const { return false; }
};

// XDG_DATA_HOME (or ~/.local/share) followed by "velko".
std::optional<std::filesystem::path> default_app_data_dir();

}  // namespace app_lib::support
