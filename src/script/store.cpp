/*
 * Converts script records between database rows, typed structs and JSON, and passes the store's
 * operations on to the database. A row becomes a full record or a summary through from_row, and
 * to_json then gives the outgoing form; a patch comes in through read_json and reaches the
 * database as three optional fields. The store keeps no script data of its own, so each get or
 * list asks the database again.
 */
#include "script/store.h"

#include "db/velko_db.h"
#include "support/json_record.h"
#include "support/timestamps.h"
#include "support/uuid.h"

namespace app_lib::script {
namespace {

// Stored times are signed; a value below zero was never written by this store.
std::uint64_t stored_time(std::int64_t t) {
  return static_cast<std::uint64_t>(t);
}

// Pairs the patch's JSON keys with its members for read_record; a new patchable field needs a line
// here and an argument in update().
constexpr auto kPatchFields = [](auto& p, auto& f) {
  f.field("name", p.name);
  f.field("description", p.description);
  f.field("source", p.source);
};

}  // namespace

// Filled by position: name, description and source are all strings, so a changed member order in
// the struct would still compile and silently swap them.
AutomationScript AutomationScript::from_row(const db::DbAutomationScript& row) {
  return {row.id, row.name, row.description, row.source, stored_time(row.created_at), stored_time(row.updated_at)};
}

support::Json AutomationScript::to_json() const {
  return support::RecordWriter()
      .field("id", id)
      .field("name", name)
      .field("description", description)
      .field("source", source)
      .field("createdAt", created_at)
      .field("updatedAt", updated_at)
      .done();
}

// Leaves out source and creation time, so a listing doesn't carry the script texts.
AutomationScriptSummary AutomationScriptSummary::from_row(const db::DbAutomationScript& row) {
  return {row.id, row.name, row.description, stored_time(row.updated_at)};
}

support::Json AutomationScriptSummary::to_json() const {
  return support::RecordWriter()
      .field("id", id)
      .field("name", name)
      .field("description", description)
      .field("updatedAt", updated_at)
      .done();
}

std::expected<AutomationScriptPatch, std::string> AutomationScriptPatch::read_json(const support::Json& j) {
  return support::read_record<AutomationScriptPatch>(j, "struct AutomationScriptPatch", kPatchFields);
}

std::expected<AutomationScript, std::string> AutomationScriptStore::create(std::string name, std::string description,
                                                                           std::string source) {
  // Read once so that both times of a new row are equal; two clock reads could differ.
  const std::int64_t now = support::unix_millis_now();
  db::DbAutomationScript row{support::uuid_v4(), std::move(name), std::move(description), std::move(source), now, now};
  if (auto stored = db_->script_insert(row); !stored) return std::unexpected(std::move(stored.error()));
  // Answers from the row just built instead of reading it back, so id and times are the ones
  // handed to the insert.
  return AutomationScript::from_row(row);
}

std::expected<bool, std::string> AutomationScriptStore::update(const std::string& id,
                                                               const AutomationScriptPatch& patch) {
  // The time is passed even for a patch with no field set.
  return db_->script_update(id, patch.name, patch.description, patch.source, support::unix_millis_now());
}

std::expected<bool, std::string> AutomationScriptStore::remove(const std::string& id) {
  return db_->script_delete(id);
}

std::optional<AutomationScript> AutomationScriptStore::get(const std::string& id) {
  auto row = db_->script_get(id);
  if (!row) return std::nullopt;
  return AutomationScript::from_row(*row);
}

std::vector<AutomationScriptSummary> AutomationScriptStore::list() {
  std::vector<AutomationScriptSummary> out;
  // Keeps the order in which the database gives the rows; nothing is sorted here.
  for (const auto& row : db_->script_list()) out.push_back(AutomationScriptSummary::from_row(row));
  return out;
}

}  // namespace app_lib::script
