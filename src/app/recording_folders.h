// The default folders of the program recorder and the compliance logger: "Recordings"
// and "Compliance" under the studio folder of the XDG music folder (created when
// missing); without an attached application handle, the fallback leaves.
//
//   fs::path dir = default_recording_dir(events);
//
// Thread contract: any non-real-time thread; takes the application handle's mutex
// briefly, never while the folder is made.
#pragma once

#include <filesystem>

#include "app/events.h"

namespace app_lib::app {

std::filesystem::path default_recording_dir(const Events& events);
std::filesystem::path default_compliance_dir(const Events& events);

}  // namespace app_lib::app
