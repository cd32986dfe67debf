// What other command families read of the application settings: the record as
// get_settings answers it, and the engine's default folders.
// Thread contract: any command thread; takes the engine's database-slot lock.
#pragma once

#include <filesystem>

#include "app/settings.h"

namespace app_lib::audio {
class AudioEngine;
}

namespace app_lib::lib::commands {

// The stored record (the whole default when absent or unreadable), with
// programRecordingDir and complianceLoggerDir filled in from the default folders.
settings::AppSettings current_app_settings(audio::AudioEngine& engine);

// The engine's default program-recording and compliance folders (created when missing).
std::filesystem::path default_recording_folder(audio::AudioEngine& engine);
std::filesystem::path default_compliance_folder(audio::AudioEngine& engine);

}  // namespace app_lib::lib::commands
