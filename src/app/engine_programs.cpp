// The facade's station programs and automation log, forwarded.
#include "app/engine.h"

namespace app_lib::app {

// Hands each station-program and automation-log call to station_ and returns its answer unchanged,
// so this level adds no check, lock or log line. The reads come back as plain values, a list or an
// optional, with no error text. The writes answer std::expected, so a failure reaches the caller
// only through that result.
std::vector<db::DbStationProgram> AudioEngine::list_programs() {
  return station_.list_programs();
}

std::optional<db::DbStationProgram> AudioEngine::get_program(const std::string& id) {
  return station_.get_program(id);
}

std::expected<void, std::string> AudioEngine::save_program(const db::DbStationProgram& program) {
  return station_.save_program(program);
}

std::expected<void, std::string> AudioEngine::delete_program(const std::string& id) {
  return station_.delete_program(id);
}

std::vector<db::DbAutomationLogEntry> AudioEngine::get_automation_log(std::uint64_t limit) {
  return station_.automation_log(limit);
}

// All five strings have the same type, so two swapped arguments still compile: keep rule, station,
// trigger, action, result in this order.
std::expected<void, std::string> AudioEngine::append_automation_log(std::string rule_id, std::string station_id,
                                                                    std::string trigger_type, std::string action_type,
                                                                    std::string result, bool success) {
  return station_.append_automation_log(std::move(rule_id), std::move(station_id), std::move(trigger_type),
                                        std::move(action_type), std::move(result), success);
}

std::expected<void, std::string> AudioEngine::clear_automation_log() {
  return station_.clear_automation_log();
}

}  // namespace app_lib::app
