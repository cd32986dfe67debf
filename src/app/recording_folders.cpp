/*
 * Finds both default folders through one shared lookup, telling it whether an application handle
 * is attached at that moment.
 */
#include "app/recording_folders.h"

#include "support/user_dirs.h"

namespace app_lib::app {

std::filesystem::path default_recording_dir(const Events& events) {
  return support::studio_folder("Recordings", "recordings", events.attached());
}

std::filesystem::path default_compliance_dir(const Events& events) {
  return support::studio_folder("Compliance", "compliance", events.attached());
}

}  // namespace app_lib::app
