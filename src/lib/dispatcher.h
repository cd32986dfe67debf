// The command handler: matches a name against the table, reads the arguments
// and answers each invocation exactly once, with a JSON value or an error text.
//
//   Dispatcher d(ctx, build_command_registry());
//   d.invoke("play_deck", {{"deck", "A"}}, [](Answer a) { ... });
//
// Synchronous commands run in arrival order on one command thread; the thirteen
// asynchronous ones (file commands, evaluations, script runs, the segue preview) on a small worker
// pool, so a long waveform or a script run never holds a transport command. Both front
// doors (the window and velko-cmd) use this class.
// Thread contract: invoke() from any thread; resolve runs on a command thread.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lib/command.h"
#include "lib/command_names.h"
#include "support/json_text.h"
#include "support/task_queue.h"

namespace app_lib::lib {

class CommandRegistry {
 public:
  struct Entry {
    Execution execution;
    Handler handler;
  };

  // A name outside the table is a programming error and throws std::logic_error.
  void add(std::string_view name, Handler handler);
  const Entry* find(std::string_view name) const;
  std::size_t size() const { return entries_.size(); }

 private:
  std::unordered_map<std::string_view, Entry> entries_;
};

// Every family's handlers (lib/commands/*.cpp).
CommandRegistry build_command_registry();

class Dispatcher {
 public:
  using Resolve = std::function<void(Answer)>;

  Dispatcher(CommandContext context, CommandRegistry registry, unsigned async_workers = 4);
  ~Dispatcher();

  // `args` as parsed from received text (support::JsonSource): every reader of the
  // command sees the keys it repeated. A Json made in the program repeats none.
  void invoke(std::string name, support::JsonSource args, Resolve resolve, bool bytes_payload = false);
  void invoke(std::string name, Json args, Resolve resolve, bool bytes_payload = false);
  // Start-up work (the engine's wiring) on the command thread, ahead of every command:
  // what the page sends meanwhile, asynchronous commands included, is answered after it.
  // Call it once, before the first invoke.
  void run_first(std::function<void()> setup);
  // Waits until the work handed to run_first has finished (at once when there is none).
  void wait_started();
  // Blocking convenience for tests and start-up code.
  Answer call(std::string name, Json args = Json::object());
  // Waits until every invocation made so far has been answered.
  void wait_idle();

  CommandContext& context() { return context_; }

 private:
  void run(const CommandRegistry::Entry& entry, const std::string& name, const support::JsonSource& args, bool bytes,
           const Resolve& resolve);

  CommandContext context_;
  CommandRegistry registry_;
  std::shared_future<void> started_;
  support::TaskQueue sync_queue_;
  support::TaskQueue async_pool_;
};

std::string not_found_text(std::string_view name);

}  // namespace app_lib::lib
