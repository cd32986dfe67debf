// What a command handler sees: its arguments, read by camelCase key with the
// bridge's error texts, and the context: the seams the composition root hands the
// command families (app/seams.h, forward-declared types only) and the application
// handle. A family's file includes the headers of the seams it calls.
//
// Each command reads its arguments into one small record whose keys are listed once;
// `with_args` reads it before the handler runs and answers the first fault instead:
//
//   struct SeekArgs {
//     support::Deck deck = support::Deck::A;     // read from its text: "A" is A, any other B
//     double position_secs = 0;
//     void read(ArgsReader& r) { r.required("deck", deck).required("positionSecs", position_secs); }
//   };
//   table.add("seek_deck", with_args<SeekArgs>([](CommandContext& ctx, SeekArgs a) -> Answer {
//     ctx.mixer->seek_deck(a.deck, a.position_secs);            // app/deck_mixer.h
//     return nullptr;                                         // answers null
//   }));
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

#include "app/seams.h"
#include "support/app_handle.h"
#include "support/json_value.h"

namespace app_lib::app {
class AudioEngine;
}

namespace app_lib::lib {

using support::Json;
using Answer = std::expected<Json, std::string>;

template <class E>
std::unexpected<std::string> fail(const E& failed) {
  return std::unexpected(failed.error());
}

// The seams are null only in unit tests of the bridge itself, which have no engine.
struct CommandContext : app::Seams {
  CommandContext() = default;
  // The seams of `engine` (none for a null one); the context keeps the engine alive.
  CommandContext(std::shared_ptr<app::AudioEngine> engine, support::AppHandle* app);

  std::shared_ptr<app::AudioEngine> engine;  // owns what the seams point to
  support::AppHandle* app = nullptr;
};

class Args {
 public:
  Args(std::string_view command, const Json* object, bool bytes_payload = false)
      : command_(command), object_(object), bytes_payload_(bytes_payload) {}

  template <class T>
  std::expected<T, std::string> required(std::string_view key) const {
    if (bytes_payload_) return std::unexpected(bytes_error(key));
    if (repeated(key)) return std::unexpected(wrap(key, fmt::format("duplicate field `{}`", key)));
    const Json* v = find(key);
    if (!v) return std::unexpected(wrap(key, fmt::format("command {} missing required key {}", command_, key)));
    auto r = support::read_json<T>(*v);
    if (!r) return std::unexpected(wrap(key, r.error()));
    return r;
  }

  // Absent key and JSON null both mean "not given".
  template <class T>
  std::expected<std::optional<T>, std::string> optional(std::string_view key) const {
    if (bytes_payload_) return std::unexpected(bytes_error(key));
    if (repeated(key)) return std::unexpected(wrap(key, fmt::format("duplicate field `{}`", key)));
    const Json* v = find(key);
    if (!v || v->is_null()) return std::optional<T>{};
    auto r = support::read_json<T>(*v);
    if (!r) return std::unexpected(wrap(key, r.error()));
    return std::optional<T>{std::move(*r)};
  }

  std::string_view command() const { return command_; }

 private:
  const Json* find(std::string_view key) const;
  // Whether the received text gave `key` twice (support::ReadingJsonSource, set by the dispatcher).
  bool repeated(std::string_view key) const;
  std::string wrap(std::string_view key, std::string_view detail) const;
  std::string bytes_error(std::string_view key) const;

  std::string_view command_;
  const Json* object_;
  bool bytes_payload_;
};

using Handler = std::function<Answer(CommandContext&, const Args&)>;

// The arguments' first identifier longer than support::kMaxIdBytes, as the command's
// argument error; nothing when every id is short. An identifier is a text under a key
// "id", "slotKey" or one ending in "Id" or "_id", at any depth (an argument's records
// included). The error gives the length, never the id.
std::optional<std::string> overlong_id(std::string_view command, const Json& args);

// Reads a command's arguments into a record in the order of its key list (see the top):
// `required` and `optional` as Args has them; after the first fault nothing more is read.
class ArgsReader {
 public:
  explicit ArgsReader(const Args& args) : args_(args) {}

  template <class T>
  ArgsReader& required(std::string_view key, T& out) {
    if (!error_) keep(args_.required<T>(key), out);
    return *this;
  }
  template <class T>
  ArgsReader& optional(std::string_view key, std::optional<T>& out) {
    if (!error_) keep(args_.optional<T>(key), out);
    return *this;
  }
  const std::optional<std::string>& error() const { return error_; }

 private:
  template <class V, class T>
  void keep(std::expected<V, std::string>&& read, T& out) {
    if (read)
      out = std::move(*read);
    else
      error_ = std::move(read.error());
  }

  const Args& args_;
  std::optional<std::string> error_;
};

template <class R>
std::expected<R, std::string> read_args(const Args& args) {
  R record;
  ArgsReader reader(args);
  record.read(reader);
  if (const auto& error = reader.error()) return std::unexpected(*error);
  return record;
}

// A handler that takes its argument record: `handler(CommandContext&, R)`.
template <class R, class F>
Handler with_args(F handler) {
  return [handler = std::move(handler)](CommandContext& ctx, const Args& args) -> Answer {
    auto record = read_args<R>(args);
    if (!record) return std::unexpected(std::move(record.error()));
    return handler(ctx, std::move(*record));
  };
}

enum class Execution {
  Sync,   // in arrival order on the command thread
  Async,  // on the worker pool; long file work
};

// Whether a command exists to store something in a database (a record, a setting, a
// log row, the queue). Such a command answers an error whenever nothing was stored:
// no database open, a write refused, a database file removed under the studio. The
// storage tests call every command marked Yes in those states, so a new one is
// covered the day it is added to the table.
enum class Storing { No, Yes };

}  // namespace app_lib::lib
