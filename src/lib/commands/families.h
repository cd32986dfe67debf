// One registration function per command family; each lives in its own file here.
#pragma once

#include "lib/dispatcher.h"

namespace app_lib::lib::commands {

// Calling one of these functions adds that family's handlers to the registry it is given by
// reference, so a family whose function is not called has no commands to dispatch. A new family
// needs a declaration here and a call where the registry is filled.
void register_shell_commands(CommandRegistry& registry);
void register_settings_commands(CommandRegistry& registry);
void register_deck_commands(CommandRegistry& registry);
void register_queue_commands(CommandRegistry& registry);
void register_input_commands(CommandRegistry& registry);
// Kept apart from register_input_commands: this one covers the effects on a slot, that one the
// slot's device, gain and flags.
void register_input_chain_commands(CommandRegistry& registry);
void register_dsp_commands(CommandRegistry& registry);
void register_soundboard_commands(CommandRegistry& registry);
void register_playlist_commands(CommandRegistry& registry);
void register_smart_playlist_commands(CommandRegistry& registry);
void register_library_commands(CommandRegistry& registry);
void register_broadcast_commands(CommandRegistry& registry);
void register_recording_commands(CommandRegistry& registry);
void register_automation_commands(CommandRegistry& registry);
void register_midi_commands(CommandRegistry& registry);

}  // namespace app_lib::lib::commands
