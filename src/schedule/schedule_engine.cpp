#include "schedule/schedule_engine.h"

#include "schedule/recurrence.h"

namespace app_lib::schedule {

ScheduleEngine::ScheduleEngine(std::shared_ptr<ScheduleStore> store, Clock clock, const date::time_zone* zone)
    : store_(std::move(store)), clock_(std::move(clock)), zone_(zone) {
  if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
  if (!store_ || store_->schedule_count() < 1) return;
  for (const auto& row : store_->schedule_list(std::nullopt, std::nullopt)) {
    ScheduleBlock block = block_from_db(row);
    by_date_[block.date].push_back(std::move(block));
  }
}

std::vector<ScheduleBlock> ScheduleEngine::list_blocks(const std::optional<std::string>& start,
                                                       const std::optional<std::string>& end) const {
  std::lock_guard lock(mutex_);
  std::vector<ScheduleBlock> out;
  for (const auto& [date, blocks] : by_date_) {
    const bool in_range = (!start || date >= *start) && (!end || date <= *end);
    for (const auto& block : blocks) {
      if (in_range) out.push_back(block);
      if (!block.recurring) continue;
      for (const auto& day : occurrence_dates(block, start, end)) out.push_back(make_occurrence(block, day));
    }
  }
  return out;
}

std::expected<void, std::string> ScheduleEngine::add_block(const ScheduleBlock& block) {
  if (store_) {
    auto written = store_->schedule_insert(block_to_db(block));
    if (!written) return std::unexpected(written.error());
  }
  std::lock_guard lock(mutex_);
  by_date_[block.date].push_back(block);
  return {};
}

std::expected<bool, std::string> ScheduleEngine::update_block(ScheduleBlock block) {
  const std::string base = base_id(block.id);
  if (store_) {
    auto row = block_to_db(block);
    row.id = base;
    auto changed = store_->schedule_update(row);
    if (!changed) return std::unexpected(changed.error());
    if (!*changed) {
      auto inserted = store_->schedule_insert(row);
      if (!inserted) return std::unexpected(inserted.error());
    }
  }
  std::lock_guard lock(mutex_);
  remove_first(block.id, base);
  block.id = base;
  by_date_[block.date].push_back(std::move(block));
  return true;
}

std::expected<bool, std::string> ScheduleEngine::delete_block(const std::string& id) {
  const std::string base = base_id(id);
  if (store_) {
    auto series = store_->schedule_delete(base);
    if (!series) return std::unexpected(series.error());
    if (base != id) {
      auto exact = store_->schedule_delete(id);
      if (!exact) return std::unexpected(exact.error());
    }
  }
  std::lock_guard lock(mutex_);
  remove_first(id, base);
  return true;
}

std::vector<ScheduleBlock> ScheduleEngine::get_due_blocks() const {
  const LocalTime now = local_time_at(clock_(), zone_);
  std::lock_guard lock(mutex_);
  std::vector<ScheduleBlock> due;
  for (const auto& [date, blocks] : by_date_)
    for (const auto& block : blocks)
      if (is_due(block, now)) due.push_back(block);
  return due;
}

std::expected<void, std::string> ScheduleEngine::mark_executed(const std::string& id, const std::string& timestamp) {
  std::lock_guard lock(mutex_);
  for (auto& [date, blocks] : by_date_) {
    for (auto& block : blocks) {
      if (block.id != id) continue;
      block.last_executed_at = timestamp;
      if (!store_) return {};
      auto written = store_->schedule_update(block_to_db(block));
      if (!written) return std::unexpected(written.error());
      return {};
    }
  }
  return {};
}

std::size_t ScheduleEngine::filed_count() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& [date, blocks] : by_date_) n += blocks.size();
  return n;
}

bool ScheduleEngine::remove_first(const std::string& id, const std::string& base) {
  for (auto it = by_date_.begin(); it != by_date_.end(); ++it) {
    auto& blocks = it->second;
    for (auto b = blocks.begin(); b != blocks.end(); ++b) {
      if (b->id != id && b->id != base) continue;
      blocks.erase(b);
      if (blocks.empty()) by_date_.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace app_lib::schedule
