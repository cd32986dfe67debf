// Schedule, program, script and automation-log commands: the calendar of the automation
// subsystem, the station records and the automation scripts. Without the engine (the
// bridge's own unit tests) each answers as before start-up.
#include "app/automation.h"
#include "app/automation_scripts.h"
#include "app/station_records.h"
#include "db/write_result.h"
#include "lib/commands/common_args.h"
#include "lib/commands/families.h"
#include "schedule/schedule_block.h"
#include "script/run_result.h"
#include "script/store.h"
#include "support/json_record.h"

namespace app_lib::lib::commands {
namespace {

// The argument records, one per command (shared where commands take the same keys).
struct RangeArgs {
  // An absent key and a JSON null both leave a bound empty, and list_blocks hands the two on as
  // they are, so open-ended ranges are settled by the automation side and not here.
  std::optional<std::string> start_date, end_date;
  void read(ArgsReader& r) { r.optional("startDate", start_date).optional("endDate", end_date); }
};

struct BlockArgs {
  // The whole block is one required argument: a block that fails to parse is answered as an
  // argument error by with_args, so neither add_block nor update_block ever sees a half-read one.
  schedule::ScheduleBlock block;
  void read(ArgsReader& r) { r.required("block", block); }
};

struct ProgramArgs {
  db::DbStationProgram program;
  void read(ArgsReader& r) { r.required("program", program); }
};

struct CreateScriptArgs {
  std::string name, description, source;
  void read(ArgsReader& r) { r.required("name", name).required("description", description).required("source", source); }
};

// The id stands beside the patch, not inside it, so the script to change is named by the command's
// own key.
struct UpdateScriptArgs {
  std::string id;
  script::AutomationScriptPatch patch;
  void read(ArgsReader& r) { r.required("id", id).required("patch", patch); }
};

struct RunScriptArgs {
  std::string id;
  std::optional<std::string> target_playlist_id;
  void read(ArgsReader& r) { r.required("id", id).optional("targetPlaylistId", target_playlist_id); }
};

struct PreviewScriptArgs {
  std::string source;
  std::optional<std::string> target_playlist_id;
  void read(ArgsReader& r) { r.required("source", source).optional("targetPlaylistId", target_playlist_id); }
};

struct LogArgs {
  std::optional<std::uint64_t> limit;
  std::optional<std::string> station_id;  // read, and not used: the studio has one station
  void read(ArgsReader& r) { r.optional("limit", limit).optional("stationId", station_id); }
};

struct ClearLogArgs {
  std::optional<std::string> station_id;  // the whole log is cleared whatever it says
  void read(ArgsReader& r) { r.optional("stationId", station_id); }
};

struct AppendLogArgs {
  // The outcome is given twice, as the free text `result` and as the flag `success`. Both are
  // required and nothing here compares them.
  std::string rule_id, trigger_type, action_type, result;
  bool success = false;
  std::optional<std::string> station_id;
  void read(ArgsReader& r) {
    r.required("ruleId", rule_id)
        .required("triggerType", trigger_type)
        .required("actionType", action_type)
        .required("result", result)
        .required("success", success)
        .optional("stationId", station_id);
  }
};

// Stands in only for a limit that is absent or null. An explicit 0 is a value and is passed on as
// 0.
constexpr std::uint64_t kDefaultLogLimit = 150;

// Works for any record type with a to_json() member. The order of the vector is kept, and an empty
// one answers [] rather than null, so the page can always iterate the result.
template <class T>
Json json_list(const std::vector<T>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(item.to_json());
  return out;
}

// An empty optional is a successful answer of null, not an error, so the caller of a lookup has to
// test the value itself.
template <class T>
Json json_or_null(const std::optional<T>& item) {
  return item ? item->to_json() : Json(nullptr);
}

// The array of blocks; a listing that had to be cut answers an object instead, so that
// no caller takes a part for the whole: {"blocks": [...], "cut": {"from", "through",
// "itemsInRange", "message"}}.
Answer list_blocks(CommandContext& ctx, RangeArgs a) {
  // Built before the seam is tested, so that a context without automation answers the same empty
  // array as a range without blocks.
  Json out = Json::array();
  if (!ctx.automation) return out;
  auto listing = ctx.automation->list_schedule_blocks(a.start_date, a.end_date);
  // The blocks are gathered before the cut is looked at, because both shapes of the answer carry
  // them.
  for (const auto& block : listing.blocks) out.push_back(block.to_json());
  // The shape of the answer depends on this test: an uncut listing is the bare array, a cut one
  // the object. A change to either shape has to be made with the other in mind, since a caller
  // must tell them apart by type.
  if (!listing.cut) return out;
  Json cut = Json::object();
  cut["from"] = support::write_json(listing.cut->from);
  cut["through"] = support::write_json(listing.cut->through);
  cut["itemsInRange"] = listing.cut->items_in_range;
  cut["message"] = listing.cut->message;
  Json answer = Json::object();
  // `out` and `cut` are moved into the answer and must not be read after this.
  answer["blocks"] = std::move(out);
  answer["cut"] = std::move(cut);
  return answer;
}

Answer add_block(CommandContext& ctx, BlockArgs a) {
  if (!ctx.automation) return nullptr;
  // Success carries no value, so a stored block answers null and a refusal becomes the command's
  // error text.
  if (auto added = ctx.automation->add_schedule_block(a.block); !added) return std::unexpected(added.error());
  return nullptr;
}

Answer update_block(CommandContext& ctx, BlockArgs a) {
  if (!ctx.automation) return false;
  // There are two layers to the result: an error means the update itself failed and becomes the
  // command's error, while the value inside is handed back as the answer. A false is therefore an
  // answer and not a failure.
  auto updated = ctx.automation->update_schedule_block(a.block);
  if (!updated) return std::unexpected(updated.error());
  return *updated;
}

Answer delete_block(CommandContext& ctx, IdArgs a) {
  if (!ctx.automation) return false;
  // Same two layers as update_block: the error is the command's error, the value is the answer.
  auto deleted = ctx.automation->delete_schedule_block(a.id);
  if (!deleted) return std::unexpected(deleted.error());
  return *deleted;
}

// Registered without with_args, so whatever arguments are sent are neither read nor refused here.
Answer list_programs(CommandContext& ctx, const Args&) {
  if (!ctx.station) return Json::array();
  return json_list(ctx.station->list_programs());
}

Answer get_program(CommandContext& ctx, IdArgs a) {
  if (!ctx.station) return nullptr;
  // When the lookup yields nothing the answer is null, the same as without the station seam.
  return json_or_null(ctx.station->get_program(a.id));
}

Answer save_program(CommandContext& ctx, ProgramArgs a) {
  if (!ctx.station) return nullptr;
  // The error type must convert to std::string, because fail() puts error() unchanged into the
  // unexpected value.
  if (auto saved = ctx.station->save_program(a.program); !saved) return fail(saved);
  return nullptr;
}

Answer delete_program(CommandContext& ctx, IdArgs a) {
  if (!ctx.station) return nullptr;
  if (auto deleted = ctx.station->delete_program(a.id); !deleted) return fail(deleted);
  return nullptr;
}

Answer list_scripts(CommandContext& ctx, const Args&) {
  if (!ctx.scripts) return Json::array();
  return json_list(ctx.scripts->list());
}

Answer get_script(CommandContext& ctx, IdArgs a) {
  if (!ctx.scripts) return nullptr;
  return json_or_null(ctx.scripts->get(a.id));
}

Answer create_script(CommandContext& ctx, CreateScriptArgs a) {
  // A creation has to answer the made script, and no neutral value could stand for one. A missing
  // seam is therefore an error here, unlike in the listing and lookup commands.
  if (!ctx.scripts) return db::database_not_ready();
  // The record was passed by value and belongs to this call, so its texts can be moved out. They
  // must not be used below this line.
  auto made = ctx.scripts->create(std::move(a.name), std::move(a.description), std::move(a.source));
  if (!made) return fail(made);
  // Answers the script as the store returned it, not an echo of the arguments.
  return made->to_json();
}

Answer update_script(CommandContext& ctx, UpdateScriptArgs a) {
  if (!ctx.scripts) return false;
  // An error from the store fails the command; otherwise the store's own value is the answer, with
  // false also serving when there is no store at all.
  auto updated = ctx.scripts->update(a.id, a.patch);
  if (!updated) return fail(updated);
  return *updated;
}

Answer delete_script(CommandContext& ctx, IdArgs a) {
  if (!ctx.scripts) return false;
  auto deleted = ctx.scripts->remove(a.id);
  if (!deleted) return fail(deleted);
  return *deleted;
}

// A failed run is an answer, never the command's error.
Answer run_script(CommandContext& ctx, RunScriptArgs a) {
  // Only the missing seam makes this command fail. Once run() is called, its result is turned into
  // JSON whatever the outcome.
  if (!ctx.scripts) return db::database_not_ready();
  return ctx.scripts->run(a.id, a.target_playlist_id).to_json();
}

Answer preview_script(CommandContext& ctx, PreviewScriptArgs a) {
  if (!ctx.scripts) return db::database_not_ready();
  // Takes the source text where run_script takes an id, so a script can be previewed without
  // having been stored. The scripts seam is still needed for it.
  return ctx.scripts->preview(a.source, a.target_playlist_id).to_json();
}

Answer get_log(CommandContext& ctx, LogArgs a) {
  if (!ctx.station) return Json::array();
  // With no limit given the log is asked for 150 rows, with a limit of 20 for 20. The station id
  // is not handed on.
  return json_list(ctx.station->automation_log(a.limit.value_or(kDefaultLogLimit)));
}

// The record is unnamed because nothing in it is used, but with_args still reads it: a stationId
// of the wrong type or given twice is refused before the log is cleared.
Answer clear_log(CommandContext& ctx, ClearLogArgs) {
  if (!ctx.station) return true;
  if (auto cleared = ctx.station->clear_automation_log(); !cleared) return fail(cleared);
  return true;
}

Answer append_log(CommandContext& ctx, AppendLogArgs a) {
  if (!ctx.station) return nullptr;
  // Five texts in a row share one type, so swapping two of them would still compile: the order is
  // rule, station, trigger, action, result, then the flag. A station id that is absent or null is
  // logged as "local".
  auto appended = ctx.station->append_automation_log(std::move(a.rule_id), a.station_id.value_or("local"),
                                                     std::move(a.trigger_type), std::move(a.action_type),
                                                     std::move(a.result), a.success);
  return null_or_error(appended);
}

}  // namespace

// The record named in with_args must be the type of the handler's second parameter, since the read
// record is moved straight into it. The two handlers that take the plain Args already have the
// Handler signature and are added as they stand.
void register_automation_commands(CommandRegistry& registry) {
  registry.add("list_schedule_blocks", with_args<RangeArgs>(list_blocks));
  registry.add("add_schedule_block", with_args<BlockArgs>(add_block));
  registry.add("update_schedule_block", with_args<BlockArgs>(update_block));
  registry.add("delete_schedule_block", with_args<IdArgs>(delete_block));
  registry.add("list_programs", list_programs);
  registry.add("get_program", with_args<IdArgs>(get_program));
  registry.add("save_program", with_args<ProgramArgs>(save_program));
  registry.add("delete_program", with_args<IdArgs>(delete_program));
  registry.add("list_automation_scripts", list_scripts);
  registry.add("get_automation_script", with_args<IdArgs>(get_script));
  registry.add("create_automation_script", with_args<CreateScriptArgs>(create_script));
  registry.add("update_automation_script", with_args<UpdateScriptArgs>(update_script));
  registry.add("delete_automation_script", with_args<IdArgs>(delete_script));
  registry.add("run_automation_script", with_args<RunScriptArgs>(run_script));
  registry.add("preview_automation_script", with_args<PreviewScriptArgs>(preview_script));
  registry.add("get_automation_log", with_args<LogArgs>(get_log));
  registry.add("clear_automation_log", with_args<ClearLogArgs>(clear_log));
  registry.add("append_automation_log", with_args<AppendLogArgs>(append_log));
}

}  // namespace app_lib::lib::commands
