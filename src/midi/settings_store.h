// What the MIDI store needs of the engine database: one settings value read and written.
// Thread contract: implementations serialise their own statements; any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace app_lib::midi {

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  virtual std::optional<std::string> get_setting(std::string_view key) = 0;
  virtual std::expected<void, std::string> set_setting(std::string_view key, std::string_view value) = 0;
};

}  // namespace app_lib::midi
