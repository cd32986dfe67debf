// The recorder facade: program recording, the recorder's status and the playout log.
#include "app/engine.h"

namespace app_lib::app {

// Splits the recorder calls over two members: recordings_ starts, stops and reports program
// recordings, while the log calls go through recorder_.playout_log(). The start-up wiring gives
// the recorder's playout log its database only when velko.db has opened.
std::expected<std::filesystem::path, std::string> AudioEngine::start_program_recording(
    std::string program_id, std::string title, std::optional<std::string> host_name,
    std::optional<std::string> subtitle, std::optional<std::string> artwork_url) {
  return recordings_.start_program(std::move(program_id), std::move(title), std::move(host_name), std::move(subtitle),
                                   std::move(artwork_url));
}

// Unlike the start, this returns no error text: an empty optional is all that tells the caller
// there is no path.
std::optional<std::filesystem::path> AudioEngine::stop_program_recording() {
  return recordings_.stop_program();
}

broadcast::recorder::MasterRecorderStatus AudioEngine::master_recorder_status() {
  return recordings_.status();
}

db::WriteResult AudioEngine::append_playout_log(const db::DbPlayoutEntry& entry) {
  return recorder_.playout_log().append(entry);
}
// An absent filter and an empty string are different values, and both are passed on as they are.
// The limit comes first here but last in get_playout_log_range.
std::vector<PlayoutLogEntry> AudioEngine::get_playout_log(std::uint64_t limit, const std::optional<std::string>& query,
                                                          const std::optional<std::string>& start,
                                                          const std::optional<std::string>& end) {
  return recorder_.playout_log().query_entries(limit, query, start, end);
}
std::vector<PlayoutLogEntry> AudioEngine::get_playout_log_range(std::string_view from, std::string_view to,
                                                                std::uint64_t limit) {
  return recorder_.playout_log().get_range(from, to, limit);
}
// Takes no limit, unlike the two reads above, so nothing at this level bounds the list when
// `since` lies far back.
std::vector<PlayoutLogEntry> AudioEngine::playout_log_since_unix(std::uint64_t since) {
  return recorder_.playout_log().get_since_unix(since);
}
// The CSV comes back as one string, so the chosen range is held in memory whole.
std::string AudioEngine::export_playout_log_csv(const std::optional<std::string>& start,
                                                const std::optional<std::string>& end) {
  return recorder_.playout_log().export_csv_filtered(start, end);
}
db::WriteResult AudioEngine::clear_playout_log() {
  return recorder_.playout_log().clear();
}

}  // namespace app_lib::app
