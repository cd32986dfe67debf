/*
 * Gathers the handlers of the command families into one table, which the harness passes to its
 * Dispatcher by value.
 */
#include "lib/commands/families.h"

namespace app_lib::lib {

CommandRegistry build_command_registry() {
  CommandRegistry registry;
  // Each call fills the same local registry. A name that add() rejects throws std::logic_error out
  // of this function, so no Dispatcher is built from a partly filled table.
  commands::register_shell_commands(registry);
  commands::register_settings_commands(registry);
  commands::register_deck_commands(registry);
  commands::register_queue_commands(registry);
  commands::register_input_commands(registry);
  commands::register_input_chain_commands(registry);
  commands::register_dsp_commands(registry);
  commands::register_soundboard_commands(registry);
  commands::register_playlist_commands(registry);
  commands::register_smart_playlist_commands(registry);
  commands::register_library_commands(registry);
  commands::register_broadcast_commands(registry);
  commands::register_recording_commands(registry);
  commands::register_automation_commands(registry);
  commands::register_midi_commands(registry);
  return registry;
}

}  // namespace app_lib::lib
