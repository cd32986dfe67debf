// Argument records that several command families share (see lib/command.h).
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "lib/command.h"
#include "lib/commands/chain_answers.h"
#include "support/deck.h"

namespace app_lib::lib::commands {

// {"deck": "A"}: the deck a command acts on, read once from its text (support/deck.h:
// exactly "A" is deck A, any other text deck B).
struct DeckArgs {
  support::Deck deck = support::Deck::A;
  void read(ArgsReader& r) { r.required("deck", deck); }
};

// {"id": "..."}: the stored record a command acts on.
struct IdArgs {
  std::string id;
  void read(ArgsReader& r) { r.required("id", id); }
};

// {"slotId": "mic2"}: the input slot a command acts on.
struct SlotArgs {
  std::string slot_id;
  void read(ArgsReader& r) { r.required("slotId", slot_id); }
};

// {"slotId": "mic2", "enabled": true}: a slot's switch.
struct SlotEnabledArgs {
  std::string slot_id;
  bool enabled = false;
  void read(ArgsReader& r) { r.required("slotId", slot_id).required("enabled", enabled); }
};

// Null for a done operation, else its error text.
template <class E>
Answer null_or_error(const std::expected<void, E>& done) {
  if (!done) return std::unexpected(done.error());
  return nullptr;
}

// Reads the arguments `R` (which carry `slot_id`), resolves the slot with
// parse_mic_slot, then runs `handler(ctx, slot, args)`.
template <class R, class F>
Handler with_slot(F handler) {
  return with_args<R>([handler = std::move(handler)](CommandContext& ctx, R a) -> Answer {
    auto slot = parse_mic_slot(a.slot_id);
    if (!slot) return std::unexpected(std::move(slot.error()));
    return handler(ctx, *slot, std::move(a));
  });
}

}  // namespace app_lib::lib::commands
