// What a command handler sees: its arguments, read by camelCase key with the
// bridge's error texts, and the context (engine, application handle).
//
//   table.add("seek_deck", [](CommandContext& ctx, const Args& args) -> Answer {
//     auto deck = args.required<std::string>("deck");       if (!deck) return fail(deck);
//     auto pos = args.required<double>("positionSecs");     if (!pos) return fail(pos);
//     ...
//     return nullptr;                                         // answers null
//   });
//
// Thread contract: handlers of synchronous commands run one after another on the
// command thread; asynchronous ones on the worker pool, beside each other.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "support/app_handle.h"
#include "support/json_value.h"

namespace app_lib::app {
class AudioEngine;
}

namespace app_lib::lib {

using support::Json;
using Answer = std::expected<Json, std::string>;

template <class E> std::unexpected<std::string> fail(const E& failed) { return std::unexpected(failed.error()); }

struct CommandContext {
  std::shared_ptr<app::AudioEngine> engine;  // null only in unit tests of the bridge itself
  support::AppHandle* app = nullptr;
};

class Args {
 public:
  Args(std::string_view command, const Json* object, bool bytes_payload = false)
      : command_(command), object_(object), bytes_payload_(bytes_payload) {}

  template <class T> std::expected<T, std::string> required(std::string_view key) const {
    if (bytes_payload_) return std::unexpected(bytes_error(key));
    const Json* v = find(key);
    if (!v) return std::unexpected(wrap(key, fmt::format("command {} missing required key {}", command_, key)));
    auto r = support::read_json<T>(*v);
    if (!r) return std::unexpected(wrap(key, r.error()));
    return r;
  }

  // Absent key and JSON null both mean "not given".
  template <class T> std::expected<std::optional<T>, std::string> optional(std::string_view key) const {
    if (bytes_payload_) return std::unexpected(bytes_error(key));
    const Json* v = find(key);
    if (!v || v->is_null()) return std::optional<T>{};
    auto r = support::read_json<T>(*v);
    if (!r) return std::unexpected(wrap(key, r.error()));
    return std::optional<T>{std::move(*r)};
  }

  std::string_view command() const { return command_; }

 private:
  const Json* find(std::string_view key) const;
  std::string wrap(std::string_view key, std::string_view detail) const;
  std::string bytes_error(std::string_view key) const;

  std::string_view command_;
  const Json* object_;
  bool bytes_payload_;
};

using Handler = std::function<Answer(CommandContext&, const Args&)>;

enum class Execution {
  Sync,   // in arrival order on the command thread
  Async,  // on the worker pool; long file work
};

}  // namespace app_lib::lib
