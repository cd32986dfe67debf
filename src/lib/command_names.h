// The table of the command names the bridge answers, each with its
// execution class, the family (file under lib/commands/) that serves it and whether
// it is one of the storing commands.
#pragma once

#include <span>
#include <string_view>

#include "lib/command.h"

namespace app_lib::lib {

inline constexpr std::size_t kShortestCommandName = 7;  // set_pfl
inline constexpr std::size_t kLongestCommandName = 32;  // evaluate_smart_playlist_filtered

struct CommandName {
  std::string_view name;
  Execution execution;
  std::string_view family;
  Storing storing;
};

// Its length follows from the entries: adding a command is one line there.
std::span<const CommandName> command_names();

// Exact, case-sensitive match against the table; nullptr when the name is no command.
const CommandName* find_command_name(std::string_view name);

}  // namespace app_lib::lib
