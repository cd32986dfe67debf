#include "lib/commands/families.h"

namespace app_lib::lib::commands {

// Handlers land here as the shell area is built; until then its names answer "not found".
void register_shell_commands(CommandRegistry& registry) { (void)registry; }

}  // namespace app_lib::lib::commands
