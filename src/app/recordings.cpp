/*
 * Joins the settings, the broadcast configuration and the recorder for the commands. Starting a
 * recording copies the current settings into a session and hands it over, so later changes to the
 * settings do not alter that session.
 */
#include "app/recordings.h"

#include "app/broadcast_control.h"
#include "app/recorder.h"
#include "app/studio_settings.h"

namespace app_lib::app {

std::expected<std::filesystem::path, std::string> Recordings::start_program(std::string program_id, std::string title,
                                                                            std::optional<std::string> host_name,
                                                                            std::optional<std::string> subtitle,
                                                                            std::optional<std::string> artwork_url) {
  // current() has filled programRecordingDir in with the default folder when unset.
  const settings::AppSettings s = settings_.current();
  broadcast::recorder::ProgramRecordSession session;
  session.program_id = std::move(program_id);
  session.title = std::move(title);
  session.folder = s.program_recording_dir ? *s.program_recording_dir : settings_.default_recording_dir().string();
  session.format = s.program_recording_format;
  session.host_name = std::move(host_name);
  session.subtitle = std::move(subtitle);
  session.artwork_url = std::move(artwork_url);
  session.bitrate_kbps = s.program_recording_bitrate;
  return recorder_.master().start_program(std::move(session));
}

std::optional<std::filesystem::path> Recordings::stop_program() {
  return recorder_.master().stop_program();
}

broadcast::recorder::MasterRecorderStatus Recordings::status() const {
  // Without a compliance configuration, or with an empty folder in it, the default folder is
  // measured.
  auto config = broadcast_.compliance_config();
  std::filesystem::path folder =
      config && !config->folder.empty() ? std::filesystem::path(config->folder) : settings_.default_compliance_dir();
  // A folder the logger has not made yet: the volume it will be made on.
  std::error_code ec;
  // Climbs to the nearest existing ancestor: if only /mnt/disk exists, /mnt/disk/a/b takes two
  // steps. The root is its own parent and a bare relative name has none, so both end the loop. The
  // error code keeps exists() from throwing.
  while (!std::filesystem::exists(folder, ec) && folder.has_parent_path() && folder.parent_path() != folder)
    folder = folder.parent_path();
  return recorder_.master().get_status(folder);
}

}  // namespace app_lib::app
