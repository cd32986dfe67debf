// Schedule, program, script and automation-log commands. The calendar's four are here;
// the others join with the areas that build them.
#include "app/engine.h"
#include "lib/commands/common_args.h"
#include "lib/commands/families.h"
#include "schedule/schedule_block.h"

namespace app_lib::lib::commands {
namespace {

// The argument records, one per command (shared where commands take the same keys).
struct RangeArgs {
  std::optional<std::string> start_date, end_date;
  void read(ArgsReader& r) { r.optional("startDate", start_date).optional("endDate", end_date); }
};

struct BlockArgs {
  schedule::ScheduleBlock block;
  void read(ArgsReader& r) { r.required("block", block); }
};

Answer list_blocks(CommandContext& ctx, RangeArgs a) {
  Json out = Json::array();
  if (!ctx.engine) return out;
  for (const auto& block : ctx.engine->list_schedule_blocks(a.start_date, a.end_date)) out.push_back(block.to_json());
  return out;
}

Answer add_block(CommandContext& ctx, BlockArgs a) {
  if (!ctx.engine) return nullptr;
  if (auto added = ctx.engine->add_schedule_block(a.block); !added) return std::unexpected(added.error());
  return nullptr;
}

Answer update_block(CommandContext& ctx, BlockArgs a) {
  if (!ctx.engine) return false;
  auto updated = ctx.engine->update_schedule_block(a.block);
  if (!updated) return std::unexpected(updated.error());
  return *updated;
}

Answer delete_block(CommandContext& ctx, IdArgs a) {
  if (!ctx.engine) return false;
  auto deleted = ctx.engine->delete_schedule_block(a.id);
  if (!deleted) return std::unexpected(deleted.error());
  return *deleted;
}

}  // namespace

void register_automation_commands(CommandRegistry& registry) {
  registry.add("list_schedule_blocks", with_args<RangeArgs>(list_blocks));
  registry.add("add_schedule_block", with_args<BlockArgs>(add_block));
  registry.add("update_schedule_block", with_args<BlockArgs>(update_block));
  registry.add("delete_schedule_block", with_args<IdArgs>(delete_block));
}

}  // namespace app_lib::lib::commands
