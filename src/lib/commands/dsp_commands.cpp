// Master processing-chain commands: switch the chain on and off, list it, add, remove
// and move effects, set a parameter, exchange the chain as JSON text.
#include "app/chains.h"
#include "lib/commands/chain_answers.h"
#include "lib/commands/common_args.h"
#include "lib/commands/families.h"

namespace app_lib::lib::commands {
namespace {

// Binds command names to calls on the chains object found in the command context. A request's keys
// are read into a small argument record, the handler passes those fields on unchanged, and the
// outcome is turned into an Answer: null, a JSON value or an error. No chain state is kept here
// and positions are not range-checked here, so both are matters for the chains object.
struct DspEnabledArgs {
  bool enabled = false;
  void read(ArgsReader& r) { r.required("enabled", enabled); }
};

struct SetParamArgs {
  std::uint64_t index = 0;
  std::string key;
  float value = 0;
  void read(ArgsReader& r) { r.required("index", index).required("key", key).required("value", value); }
};

struct MoveArgs {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  void read(ArgsReader& r) { r.required("from", from).required("to", to); }
};

struct IndexArgs {
  std::uint64_t index = 0;
  void read(ArgsReader& r) { r.required("index", index); }
};

struct JsonArgs {
  std::string json;
  void read(ArgsReader& r) { r.required("json", json); }
};

// Wraps the text as a JSON string, not as a parsed document: a result of {"a":1} reaches the
// client as one quoted string that it must parse itself. The error is moved out unchanged, so E
// has to convert to the error type of Answer.
template <class E>
Answer text_or_error(std::expected<std::string, E> done) {
  if (!done) return std::unexpected(std::move(done.error()));
  return Json(std::move(*done));
}

}  // namespace

void register_dsp_commands(CommandRegistry& registry) {
  registry.add("set_dsp_enabled", with_args<DspEnabledArgs>([](CommandContext& ctx, DspEnabledArgs a) -> Answer {
                 ctx.chains->set_dsp_enabled(a.enabled);
                 return nullptr;
               }));
  registry.add("get_dsp_enabled",
               [](CommandContext& ctx, const Args&) -> Answer { return Json(ctx.chains->dsp_enabled()); });
  registry.add("get_dsp_snapshot",
               [](CommandContext& ctx, const Args&) -> Answer { return snapshot_json(ctx.chains->dsp_snapshot()); });
  registry.add("dsp_set_param", with_args<SetParamArgs>([](CommandContext& ctx, SetParamArgs a) -> Answer {
                 return null_or_error(ctx.chains->dsp_set_param(a.index, a.key, a.value));
               }));
  // No outcome is looked at, so null does not confirm that the order changed; a client that needs
  // the resulting order reads get_dsp_snapshot afterwards.
  registry.add("dsp_move_processor", with_args<MoveArgs>([](CommandContext& ctx, MoveArgs a) -> Answer {
                 ctx.chains->dsp_move_processor(a.from, a.to);
                 return nullptr;
               }));
  registry.add("dsp_remove_processor", with_args<IndexArgs>([](CommandContext& ctx, IndexArgs a) -> Answer {
                 ctx.chains->dsp_remove_processor(a.index);
                 return nullptr;
               }));
  registry.add("add_dsp_processor", with_args<IdArgs>([](CommandContext& ctx, IdArgs a) -> Answer {
                 return null_or_error(ctx.chains->add_dsp_processor(a.id));
               }));
  // Success answers with the text that load_dsp_config returns, where the other changing commands
  // here answer null.
  registry.add("load_dsp_config", with_args<JsonArgs>([](CommandContext& ctx, JsonArgs a) -> Answer {
                 return text_or_error(ctx.chains->load_dsp_config(a.json));
               }));
  registry.add("save_dsp_config",
               [](CommandContext& ctx, const Args&) -> Answer { return text_or_error(ctx.chains->save_dsp_config()); });
}

}  // namespace app_lib::lib::commands
