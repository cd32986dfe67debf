#include "lib/command.h"

#include "support/json_text.h"

namespace app_lib::lib {

const Json* Args::find(std::string_view key) const {
  if (!object_ || !object_->is_object()) return nullptr;
  auto it = object_->find(key);
  return it == object_->end() ? nullptr : &*it;
}

bool Args::repeated(std::string_view key) const {
  const support::JsonSource* source = object_ ? support::reading_json_source() : nullptr;
  const support::JsonSourceNode* node = source ? source->node(*object_) : nullptr;
  if (!node) return false;
  for (const auto& d : node->duplicates)
    if (d.key == key) return true;
  return false;
}

std::string Args::wrap(std::string_view key, std::string_view detail) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, detail);
}

std::string Args::bytes_error(std::string_view key) const {
  return wrap(
      key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command_, key));
}

}  // namespace app_lib::lib
