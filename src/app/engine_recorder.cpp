// The recorder facade: program recording, the recorder's status and the playout log.
#include <limits>

#include "app/engine.h"

namespace app_lib::app {

std::expected<std::filesystem::path, std::string> AudioEngine::start_program_recording(
    std::string program_id, std::string title, std::optional<std::string> host_name,
    std::optional<std::string> subtitle, std::optional<std::string> artwork_url) {
  // app_settings() has filled programRecordingDir in with the default folder when unset.
  const settings::AppSettings s = app_settings();
  broadcast::recorder::ProgramRecordSession session;
  session.program_id = std::move(program_id);
  session.title = std::move(title);
  session.folder = s.program_recording_dir ? *s.program_recording_dir : default_recording_dir().string();
  session.format = s.program_recording_format;
  session.host_name = std::move(host_name);
  session.subtitle = std::move(subtitle);
  session.artwork_url = std::move(artwork_url);
  session.bitrate_kbps = s.program_recording_bitrate;
  return recorder_.master().start_program(std::move(session));
}

std::optional<std::filesystem::path> AudioEngine::stop_program_recording() {
  return recorder_.master().stop_program();
}

broadcast::recorder::MasterRecorderStatus AudioEngine::master_recorder_status() {
  auto config = broadcast_.compliance_config();
  std::filesystem::path folder =
      config && !config->folder.empty() ? std::filesystem::path(config->folder) : default_compliance_dir();
  // A folder the logger has not made yet: the volume it will be made on.
  std::error_code ec;
  while (!std::filesystem::exists(folder, ec) && folder.has_parent_path() && folder.parent_path() != folder)
    folder = folder.parent_path();
  return recorder_.master().get_status(folder);
}

db::WriteResult AudioEngine::append_playout_log(const db::DbPlayoutEntry& entry) {
  return recorder_.playout_log().append(entry);
}
std::vector<PlayoutLogEntry> AudioEngine::get_playout_log(std::uint64_t limit, const std::optional<std::string>& query,
                                                          const std::optional<std::string>& start,
                                                          const std::optional<std::string>& end) {
  return recorder_.playout_log().query_entries(limit, query, start, end);
}
std::vector<PlayoutLogEntry> AudioEngine::get_playout_log_range(std::string_view from, std::string_view to,
                                                                std::uint64_t limit) {
  return recorder_.playout_log().get_range(from, to, limit);
}
std::vector<PlayoutLogEntry> AudioEngine::playout_log_since_unix(std::uint64_t since) {
  return recorder_.playout_log().get_since_unix(since);
}
std::string AudioEngine::export_playout_log_csv(const std::optional<std::string>& start,
                                                const std::optional<std::string>& end) {
  return recorder_.playout_log().export_csv_filtered(start, end);
}
db::WriteResult AudioEngine::clear_playout_log() {
  return recorder_.playout_log().clear();
}

}  // namespace app_lib::app
