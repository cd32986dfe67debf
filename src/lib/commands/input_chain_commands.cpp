// Input-slot processing-chain commands: list a slot's chain, bypass it, add, remove
// and move effects, set a parameter, load a built-in preset. Each names its slot as
// "mic1" to "mic8"; any other slot id is refused.
#include "app/chains.h"
#include "audio/dsp/presets.h"
#include "lib/commands/chain_answers.h"
#include "lib/commands/common_args.h"
#include "lib/commands/families.h"

namespace app_lib::lib::commands {
namespace {

// Adapts requests about one input slot to the mic functions of the chains object. The records
// carry slotId as text next to their other keys, and with_slot gives the handler a slot number
// together with the filled record, so the handlers use the number and leave the text alone.
// Setters without a result answer null, calls that can fail answer null or their error, and the
// reads answer JSON. The preset list stands apart, as it needs neither a slot nor the context.
struct SlotAddArgs {
  std::string slot_id;
  std::string id;
  void read(ArgsReader& r) { r.required("slotId", slot_id).required("id", id); }
};

// The index is a position within that slot's chain and is handed on without a range check here.
struct SlotIndexArgs {
  std::string slot_id;
  std::uint64_t index = 0;
  void read(ArgsReader& r) { r.required("slotId", slot_id).required("index", index); }
};

// Both positions belong to the same chain, because there is a single slotId; a move from one slot
// to another cannot be expressed.
struct SlotMoveArgs {
  std::string slot_id;
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  void read(ArgsReader& r) { r.required("slotId", slot_id).required("from", from).required("to", to); }
};

struct SlotSetParamArgs {
  std::string slot_id;
  std::uint64_t index = 0;
  std::string key;
  float value = 0;
  void read(ArgsReader& r) {
    r.required("slotId", slot_id).required("index", index).required("key", key).required("value", value);
  }
};

struct SlotPresetArgs {
  std::string slot_id;
  std::string preset_name;
  void read(ArgsReader& r) { r.required("slotId", slot_id).required("presetName", preset_name); }
};

}  // namespace

void register_input_chain_commands(CommandRegistry& registry) {
  registry.add("get_mic_dsp_snapshot", with_slot<SlotArgs>([](CommandContext& ctx, std::size_t slot, SlotArgs) {
                 return Answer(snapshot_json(ctx.chains->mic_dsp_snapshot(slot)));
               }));
  registry.add("get_mic_dsp_enabled", with_slot<SlotArgs>([](CommandContext& ctx, std::size_t slot, SlotArgs) {
                 return Answer(Json(ctx.chains->mic_dsp_enabled(slot)));
               }));
  registry.add("set_mic_dsp_enabled",
               with_slot<SlotEnabledArgs>([](CommandContext& ctx, std::size_t slot, SlotEnabledArgs a) {
                 ctx.chains->set_mic_dsp_enabled(slot, a.enabled);
                 // Wrapped explicitly because this lambda declares no return type: a bare nullptr
                 // would make it return std::nullptr_t instead of an Answer.
                 return Answer(nullptr);
               }));
  registry.add("add_mic_dsp_processor",
               with_slot<SlotAddArgs>([](CommandContext& ctx, std::size_t slot, SlotAddArgs a) {
                 return null_or_error(ctx.chains->add_mic_dsp_processor(slot, a.id));
               }));
  registry.add("mic_dsp_remove_processor",
               with_slot<SlotIndexArgs>([](CommandContext& ctx, std::size_t slot, SlotIndexArgs a) {
                 // No outcome comes back from this call, so the null answer does not tell the
                 // client whether an effect was taken out.
                 ctx.chains->mic_dsp_remove_processor(slot, a.index);
                 return Answer(nullptr);
               }));
  registry.add("mic_dsp_move_processor",
               with_slot<SlotMoveArgs>([](CommandContext& ctx, std::size_t slot, SlotMoveArgs a) {
                 ctx.chains->mic_dsp_move_processor(slot, a.from, a.to);
                 return Answer(nullptr);
               }));
  registry.add("mic_dsp_set_param",
               with_slot<SlotSetParamArgs>([](CommandContext& ctx, std::size_t slot, SlotSetParamArgs a) {
                 return null_or_error(ctx.chains->mic_dsp_set_param(slot, a.index, a.key, a.value));
               }));
  // The preset name is passed on as received, and a refusal comes back as the error of
  // load_mic_dsp_preset. Clients can get the built-in names from get_mic_dsp_presets.
  registry.add("load_mic_dsp_preset",
               with_slot<SlotPresetArgs>([](CommandContext& ctx, std::size_t slot, SlotPresetArgs a) {
                 return null_or_error(ctx.chains->load_mic_dsp_preset(slot, a.preset_name));
               }));
  // Reads a constant table, so the answer does not depend on a slot or on engine state.
  registry.add("get_mic_dsp_presets", [](CommandContext&, const Args&) -> Answer {
    Json out = Json::array();
    // Copied into a std::string so that the JSON value owns its text; the table's order is kept.
    for (auto name : audio::dsp::kPresetNames) out.push_back(std::string(name));
    return out;
  });
}

}  // namespace app_lib::lib::commands
