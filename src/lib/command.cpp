/*
 * Checks and looks up the JSON arguments of a command and words the errors about them. overlong_id
 * walks the whole argument tree for ids above the byte limit, while the Args methods answer for
 * one top-level key at a time. Errors share one form that names the argument and the command.
 */
#include "lib/command.h"

#include "app/engine.h"
#include "support/json_text.h"
#include "support/text_limit.h"

namespace app_lib::lib {

// The base is initialized before the members, so owner is still set when seams() is called and is
// moved from only afterwards.
CommandContext::CommandContext(std::shared_ptr<app::AudioEngine> owner, support::AppHandle* handle)
    : app::Seams(owner ? owner->seams() : app::Seams{}), engine(std::move(owner)), app(handle) {}

namespace {

// Case matters: "bankId" and "bank_id" match, "grid" does not.
bool names_an_id(std::string_view key) {
  return key == "id" || key == "slotKey" || key == "slot_key" || key.ends_with("Id") || key.ends_with("_id");
}

// The first overlong id below `value`: the key it sits under and its length.
std::optional<std::pair<std::string, std::size_t>> find_overlong(const Json& value) {
  if (value.is_array()) {
    for (const auto& item : value)
      if (auto found = find_overlong(item)) return found;
  } else if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it.value().is_string() && names_an_id(it.key())) {
        const auto& text = it.value().get_ref<const std::string&>();
        // Counts bytes, not characters; a text of exactly the limit passes.
        if (text.size() > support::kMaxIdBytes) return std::pair{it.key(), text.size()};
      }
      if (auto found = find_overlong(it.value())) return found;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> overlong_id(std::string_view command, const Json& args) {
  if (!args.is_object()) return std::nullopt;
  for (auto it = args.begin(); it != args.end(); ++it) {
    std::optional<std::pair<std::string, std::size_t>> found;
    if (it.value().is_string() && names_an_id(it.key())) {
      const auto& text = it.value().get_ref<const std::string&>();
      if (text.size() > support::kMaxIdBytes) found = std::pair{it.key(), text.size()};
    } else {
      // find_overlong only tests keys below the value it gets, which is why a top-level string is
      // measured above. For {"pad": {"bankId": ...}} the error names `pad` as the argument and
      // `bankId` as the field.
      found = find_overlong(it.value());
    }
    if (!found) continue;
    const std::string detail =
        found->first == it.key()
            ? fmt::format("the id is {} bytes long; an id holds at most {} bytes", found->second, support::kMaxIdBytes)
            : fmt::format("field `{}` is {} bytes long; an id holds at most {} bytes", found->first, found->second,
                          support::kMaxIdBytes);
    return fmt::format("invalid args `{}` for command `{}`: {}", it.key(), command, detail);
  }
  return std::nullopt;
}

// A key holding JSON null still gives a pointer; nullptr means the key is absent or the arguments
// are no object.
const Json* Args::find(std::string_view key) const {
  if (!object_ || !object_->is_object()) return nullptr;
  auto it = object_->find(key);
  return it == object_->end() ? nullptr : &*it;
}

// Duplicates are looked up in the JSON source being read; without a source, or a node for this
// object, the answer is false.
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
