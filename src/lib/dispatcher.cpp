/*
 * Finds the handler for a command name and runs it on a single ordered thread or on a worker pool,
 * as the command table says. invoke() looks the name up and posts a task, run() executes the
 * handler and hands its answer to resolve, and call() wraps this in a blocking wait. Start-up work
 * given to run_first() goes ahead of later commands: queue order ensures it for the sync ones, the
 * started_ future for the async ones.
 */
#include "lib/dispatcher.h"

#include <chrono>
#include <exception>
#include <future>
#include <stdexcept>

#include "support/log.h"

namespace app_lib::lib {
namespace {
constexpr support::ModulePath kLog{__FILE__};
}  // namespace

// The length test turns away impossible names before any hashing, so both bounds must cover the
// whole table. The index is built once, on first use, and points into command_names(), whose
// entries must therefore stay in place.
const CommandName* find_command_name(std::string_view name) {
  if (name.size() < kShortestCommandName || name.size() > kLongestCommandName) return nullptr;
  static const auto index = [] {
    std::unordered_map<std::string_view, const CommandName*> m;
    for (const auto& c : command_names()) m.emplace(c.name, &c);
    return m;
  }();
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

std::string not_found_text(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

// An unknown name throws, so a handler without a table row shows up at registration. Adding a name
// twice replaces the first handler.
void CommandRegistry::add(std::string_view name, Handler handler) {
  const CommandName* known = find_command_name(name);
  if (!known) throw std::logic_error(fmt::format("'{}' is not in the command table", name));
  entries_[known->name] = Entry{known->execution, std::move(handler)};
}

const CommandRegistry::Entry* CommandRegistry::find(std::string_view name) const {
  if (!find_command_name(name)) return nullptr;
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

Dispatcher::Dispatcher(CommandContext context, CommandRegistry registry, unsigned async_workers)
    : context_(std::move(context)),
      registry_(std::move(registry)),
      sync_queue_("velko-commands", 1),
      async_pool_("velko-async", async_workers) {
  // Without run_first() there is nothing to wait for, so started_ begins as an already completed
  // future.
  std::promise<void> none;
  none.set_value();
  started_ = none.get_future().share();
}

// Call this before the first invoke(): commands posted earlier would not wait for the setup.
void Dispatcher::run_first(std::function<void()> setup) {
  auto done = std::make_shared<std::promise<void>>();
  started_ = done->get_future().share();
  sync_queue_.post([setup = std::move(setup), done] {
    // Commands wait for this, so it ends even when the work throws.
    struct Release {
      std::promise<void>& done;
      ~Release() { done.set_value(); }
    } release{*done};
    setup();
  });
}

void Dispatcher::wait_started() {
  started_.wait();
}

// Queued tasks hold this object and pointers into its registry, so they must finish before the
// members go.
Dispatcher::~Dispatcher() {
  wait_idle();
}

void Dispatcher::run(const CommandRegistry::Entry& entry, const std::string& name, const support::JsonSource& args,
                     bool bytes, const Resolve& resolve) {
  Answer answer;
  try {
    if (auto overlong = overlong_id(name, args.value())) {
      resolve(std::unexpected(std::move(*overlong)));
      return;
    }
    support::ReadingJsonSource reading(args);
    Args reader(name, &args.value(), bytes);
    answer = entry.handler(context_, reader);
  } catch (const std::exception& e) {
    // A fault inside a body answers the call instead of ending the process.
    support::log_error(kLog, "[commands] {} failed: {}", name, e.what());
    answer = std::unexpected(fmt::format("{} failed: {}", name, e.what()));
  }
  resolve(std::move(answer));
}

void Dispatcher::invoke(std::string name, Json args, Resolve resolve, bool bytes_payload) {
  invoke(std::move(name), support::JsonSource::of_value(std::move(args)), std::move(resolve), bytes_payload);
}

// An unknown name is resolved on the caller's thread before invoke() returns; a known one is
// resolved later on a worker thread, so resolve must cope with both.
void Dispatcher::invoke(std::string name, support::JsonSource args, Resolve resolve, bool bytes_payload) {
  const CommandRegistry::Entry* entry = registry_.find(name);
  if (!entry) {
    resolve(std::unexpected(not_found_text(name)));
    return;
  }
  // Held by pointer: the task is a std::function, and the arguments are never copied.
  auto task = [this, entry, name = std::move(name), args = std::make_shared<const support::JsonSource>(std::move(args)),
               bytes_payload, resolve = std::move(resolve)] { run(*entry, name, *args, bytes_payload, resolve); };
  if (entry->execution == Execution::Async) {
    // The command thread keeps the rest in order behind the start-up work; the pool waits for it.
    if (started_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      async_pool_.post([started = started_, task = std::move(task)] {
        started.wait();
        task();
      });
    else
      async_pool_.post(std::move(task));
  } else
    sync_queue_.post(std::move(task));
}

// Must not be called from the command thread for a sync command: its only worker would wait for
// itself.
Answer Dispatcher::call(std::string name, Json args) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  invoke(std::move(name), std::move(args), [promise](Answer a) { promise->set_value(std::move(a)); });
  return future.get();
}

// If a pool task posts a sync command after the first sync wait has ended, the second round
// catches it.
void Dispatcher::wait_idle() {
  // An async command may be posted by a sync one and the other way round: settle both twice.
  for (int i = 0; i < 2; ++i) {
    sync_queue_.wait_idle();
    async_pool_.wait_idle();
  }
}

}  // namespace app_lib::lib
