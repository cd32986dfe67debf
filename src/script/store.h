// Stored automation scripts: the record, its list and patch forms, and the store over
// the engine database.
//
//   AutomationScriptStore store(db);
//   auto made = store.create("Top of hour", "", "queue.push(library.all().limit(3))");
//   store.update(made->id, AutomationScriptPatch{.name = "Top"});   // true: a row changed
//   store.get(made->id);       // std::optional<AutomationScript>
//   store.list();              // summaries, oldest first
//
// Thread contract: any non-real-time thread; each call is one statement under the
// database's own lock.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/automation_scripts.h"
#include "support/json_value.h"

namespace app_lib::db {
class VelkoDb;
}

namespace app_lib::script {

struct AutomationScript {
  std::string id;  // UUID v4, lower-case
  std::string name;
  std::string description;
  std::string source;
  std::uint64_t created_at = 0;  // milliseconds since the epoch
  std::uint64_t updated_at = 0;

  static AutomationScript from_row(const db::DbAutomationScript& row);
  support::Json to_json() const;  // camelCase: id, name, description, source, createdAt, updatedAt
  bool operator==(const AutomationScript&) const = default;
};

struct AutomationScriptSummary {
  std::string id;
  std::string name;
  std::string description;
  std::uint64_t updated_at = 0;

  static AutomationScriptSummary from_row(const db::DbAutomationScript& row);
  support::Json to_json() const;  // id, name, description, updatedAt
};

// Absent or null keys leave the stored value as it is.
struct AutomationScriptPatch {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> source;

  static std::expected<AutomationScriptPatch, std::string> read_json(const support::Json& j);
};

class AutomationScriptStore {
 public:
  explicit AutomationScriptStore(std::shared_ptr<db::VelkoDb> database) : db_(std::move(database)) {}

  // A fresh id, both times now; the error is the database's when the row was not stored.
  std::expected<AutomationScript, std::string> create(std::string name, std::string description, std::string source);
  // True when a row changed (false for an unknown id); updatedAt becomes now.
  std::expected<bool, std::string> update(const std::string& id, const AutomationScriptPatch& patch);
  std::expected<bool, std::string> remove(const std::string& id);
  std::optional<AutomationScript> get(const std::string& id);
  std::vector<AutomationScriptSummary> list();

 private:
  std::shared_ptr<db::VelkoDb> db_;
};

}  // namespace app_lib::script
