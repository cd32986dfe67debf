// Argument records that several command families share (see lib/command.h).
#pragma once

#include <string>

#include "lib/command.h"

namespace app_lib::lib::commands {

// {"deck": "A"}: the deck a command acts on.
struct DeckArgs {
  std::string deck;
  void read(ArgsReader& r) { r.required("deck", deck); }
};

// {"id": "..."}: the stored record a command acts on.
struct IdArgs {
  std::string id;
  void read(ArgsReader& r) { r.required("id", id); }
};

}  // namespace app_lib::lib::commands
