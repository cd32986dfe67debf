// Schedule, program, script and automation-log commands. The calendar's four are here;
// the others join with the areas that build them.
#include "app/engine.h"
#include "lib/commands/families.h"
#include "schedule/schedule_block.h"

namespace app_lib::lib::commands {
namespace {

Answer list_blocks(CommandContext& ctx, const Args& args) {
  auto start = args.optional<std::string>("startDate");
  if (!start) return fail(start);
  auto end = args.optional<std::string>("endDate");
  if (!end) return fail(end);
  Json out = Json::array();
  if (!ctx.engine) return out;
  for (const auto& block : ctx.engine->list_schedule_blocks(*start, *end)) out.push_back(block.to_json());
  return out;
}

Answer add_block(CommandContext& ctx, const Args& args) {
  auto block = args.required<schedule::ScheduleBlock>("block");
  if (!block) return fail(block);
  if (!ctx.engine) return nullptr;
  if (auto added = ctx.engine->add_schedule_block(*block); !added) return std::unexpected(added.error());
  return nullptr;
}

Answer update_block(CommandContext& ctx, const Args& args) {
  auto block = args.required<schedule::ScheduleBlock>("block");
  if (!block) return fail(block);
  if (!ctx.engine) return false;
  auto updated = ctx.engine->update_schedule_block(*block);
  if (!updated) return std::unexpected(updated.error());
  return *updated;
}

Answer delete_block(CommandContext& ctx, const Args& args) {
  auto id = args.required<std::string>("id");
  if (!id) return fail(id);
  if (!ctx.engine) return false;
  auto deleted = ctx.engine->delete_schedule_block(*id);
  if (!deleted) return std::unexpected(deleted.error());
  return *deleted;
}

}  // namespace

void register_automation_commands(CommandRegistry& registry) {
  registry.add("list_schedule_blocks", list_blocks);
  registry.add("add_schedule_block", add_block);
  registry.add("update_schedule_block", update_block);
  registry.add("delete_schedule_block", delete_block);
}

}  // namespace app_lib::lib::commands
