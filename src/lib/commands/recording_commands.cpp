#include "lib/commands/families.h"

namespace app_lib::lib::commands {

// Handlers land here as the recording area is built; until then its names answer "not found".
void register_recording_commands(CommandRegistry& registry) {
  (void)registry;
}

}  // namespace app_lib::lib::commands
