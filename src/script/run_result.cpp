/*
 * Turns a run's outcome into one JSON record with camelCase keys, which readers of the script
 * commands' answers depend on.
 */
#include "script/run_result.h"

#include "support/json_record.h"

namespace app_lib::script {

support::Json ScriptRunResult::to_json() const {
  return support::RecordWriter()
      .field("success", success)
      .field("error", error)
      .field("previewTracks", preview_tracks)
      .field("logs", logs)
      .field("executionMs", execution_ms)
      .done();
}

}  // namespace app_lib::script
