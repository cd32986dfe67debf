// The outcome of one script run, as the script commands answer it.
//
//   ScriptRunResult r = run_script(source, host, target);
//   r.to_json();   // {"success":..,"error":{"message":..,"line":..}|null,"previewTracks":[..],
//                  //  "logs":[..],"executionMs":..}
//
// Thread contract: plain values, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "script/types.h"
#include "script/value.h"
#include "support/json_value.h"

namespace app_lib::script {

struct ScriptRunResult {
  bool success = false;
  std::optional<ScriptError> error;
  TrackList preview_tracks;  // the run's last track list on success; empty on failure
  std::vector<std::string> logs;
  std::uint64_t execution_ms = 0;  // executing only; 0 when lexing or parsing failed

  // A run that never started: the error alone, no line unless given.
  static ScriptRunResult failed(ScriptError error) {
    ScriptRunResult r;
    r.error = std::move(error);
    return r;
  }
  support::Json to_json() const;
};

}  // namespace app_lib::script
