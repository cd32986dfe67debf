#include "support/json_record.h"

#include <fmt/format.h>

namespace app_lib::support {

namespace {
// Faults found while visiting keys rank by the key's place in the object; missing
// required fields come after every such fault, in call order.
constexpr std::size_t kMissingRankBase = static_cast<std::size_t>(1) << 40;
}  // namespace

RecordReader::RecordReader(const Json& value, std::string_view expecting) : value_(value), expecting_(expecting) {
  if (!value_.is_object() && !value_.is_array()) shape_error_ = invalid_type(value_, expecting_);
}

void RecordReader::note(std::size_t rank, std::string message) {
  if (rank < best_rank_) {
    best_rank_ = rank;
    best_error_ = std::move(message);
  }
}

void RecordReader::visit(FieldKey key, bool required, const Reader& read) {
  std::size_t call = calls_++;
  if (shape_error_) return;

  if (value_.is_array()) {
    if (call >= value_.size()) {
      if (required && !missing_in_array_) missing_in_array_ = call;
      return;
    }
    if (auto e = read(value_[call])) note(call, std::move(*e));
    return;
  }

  const Json* found = nullptr;
  std::size_t found_at = 0;
  std::size_t index = 0;
  for (auto it = value_.begin(); it != value_.end(); ++it, ++index) {
    const std::string& k = it.key();
    if (k != key.name && (key.alias.empty() || k != key.alias)) continue;
    if (found) {
      // The name and its alias both given; a fault in the first one still counts first.
      note(index, fmt::format("duplicate field `{}`", key.name));
      break;
    }
    found = &it.value();
    found_at = index;
  }
  if (!found) {
    if (required) note(kMissingRankBase + call, fmt::format("missing field `{}`", key.name));
    return;
  }
  if (auto e = read(*found)) note(found_at, std::move(*e));
}

std::optional<std::string> RecordReader::error() const {
  if (shape_error_) return shape_error_;
  if (value_.is_array()) {
    if (best_error_) return best_error_;
    if (missing_in_array_)
      return fmt::format("invalid length {}, expected {} with {} elements", value_.size(), expecting_, calls_);
    if (value_.size() > calls_)
      return fmt::format("invalid length {}, expected {} with {} elements", value_.size(), expecting_, calls_);
    return std::nullopt;
  }
  return best_error_;
}

}  // namespace app_lib::support
