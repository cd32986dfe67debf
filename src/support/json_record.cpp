#include "support/json_record.h"

#include <algorithm>

#include <fmt/format.h>

namespace app_lib::support {

namespace {
// Faults found while visiting keys rank by the key's place in the object; missing
// required fields come after every such fault, in call order.
constexpr std::size_t kMissingRankBase = static_cast<std::size_t>(1) << 40;
}  // namespace

RecordReader::RecordReader(const Json& value, std::string_view expecting)
    : value_(value), expecting_(expecting), source_(reading_json_source()) {
  node_ = source_ ? source_->node(value_) : nullptr;
  if (!value_.is_object() && !value_.is_array())
    shape_error_ = with_source_position(invalid_type(value_, expecting_), value_);
}

void RecordReader::note(std::size_t rank, std::string message) {
  if (rank < best_rank_) {
    best_rank_ = rank;
    best_error_ = std::move(message);
  }
}

std::string RecordReader::after_object() const {
  return node_ ? source_->place_after(node_->end) : std::string();
}

void RecordReader::visit(FieldKey key, bool required, const Reader& read) {
  std::size_t call = calls_++;
  claimed_.push_back(key.name);
  if (!key.alias.empty()) claimed_.push_back(key.alias);
  if (shape_error_) return;

  if (value_.is_array()) {
    if (call >= value_.size()) {
      if (required && !missing_in_array_) missing_in_array_ = call;
      return;
    }
    if (auto e = read(value_[call])) note(call, with_source_position(std::move(*e), value_[call]));
    return;
  }

  auto matches = [&](std::string_view k) { return k == key.name || (!key.alias.empty() && k == key.alias); };
  auto written_at = [&](std::size_t index) { return node_ ? node_->first_index[index] : index; };

  // The same key written twice in parsed text (the parser kept the last value, so a
  // fault in that value ranks where it was written: after the repeat).
  std::optional<std::size_t> last_written;
  if (node_)
    for (const auto& d : node_->duplicates)
      if (matches(d.key)) {
        if (!last_written) note(d.index, fmt::format("duplicate field `{}`", key.name) + source_->place_at(d.key_end));
        last_written = d.index;
      }

  const Json* found = nullptr;
  std::size_t found_at = 0;
  std::size_t index = 0;
  for (auto it = value_.begin(); it != value_.end(); ++it, ++index) {
    if (!matches(it.key())) continue;
    if (found) {
      // The name and its alias both given; a fault in the first one still counts first.
      std::string where = node_ ? source_->place_at(node_->key_end[index]) : std::string();
      note(written_at(index), fmt::format("duplicate field `{}`", key.name) + where);
      break;
    }
    found = &it.value();
    found_at = index;
  }
  if (!found) {
    if (required) note(kMissingRankBase + call, fmt::format("missing field `{}`", key.name) + after_object());
    return;
  }
  if (auto e = read(*found))
    note(std::max(written_at(found_at), last_written.value_or(0)), with_source_position(std::move(*e), *found));
}

RecordReader& RecordReader::rest(Json& out) {
  if (!value_.is_object()) return *this;
  if (!out.is_object()) out = Json::object();
  for (auto it = value_.begin(); it != value_.end(); ++it)
    if (std::find(claimed_.begin(), claimed_.end(), it.key()) == claimed_.end()) out[it.key()] = it.value();
  return *this;
}

std::optional<std::string> RecordReader::error() const {
  if (shape_error_) return shape_error_;
  if (value_.is_array()) {
    if (best_error_) return best_error_;
    if (missing_in_array_ || value_.size() > calls_)
      return fmt::format("invalid length {}, expected {} with {} elements", value_.size(), expecting_, calls_) +
             after_object();
    return std::nullopt;
  }
  return best_error_;
}

}  // namespace app_lib::support
