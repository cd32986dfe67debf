/*
 * Passes log records to one process-wide sink and provides a sink that stores them. The level
 * threshold is an atomic read without the mutex, so a refused record costs no lock; an accepted
 * one goes through deliver, which fetches the sink and calls it.
 */
#include "support/log.h"

#include <mutex>

namespace app_lib::support {
namespace {
std::mutex g_sink_mutex;
std::shared_ptr<LogSink> g_sink;  // swapped whole; callers copy the pointer under the lock
}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  return "INFO";
}

void set_log_sink(LogSink sink, Level max_level) {
  std::lock_guard lock(g_sink_mutex);
  g_sink = sink ? std::make_shared<LogSink>(std::move(sink)) : nullptr;
  // -1 lies below Level::Error, which is 0, so log_enabled refuses every level while no sink is
  // attached.
  detail::g_log_max_level.store(g_sink ? static_cast<int>(max_level) : -1, std::memory_order_relaxed);
}

void detail::deliver(Level level, std::string_view target, std::string text) {
  std::shared_ptr<LogSink> sink;
  {
    std::lock_guard lock(g_sink_mutex);
    sink = g_sink;
  }
  // Runs outside the lock, so a sink may itself log. The copied pointer keeps the sink alive if it
  // is replaced meanwhile, and is null if it was detached after the level check.
  if (sink) (*sink)(LogRecord{level, std::string(target), std::move(text)});
}

void log(Level level, std::string_view target, std::string_view text) {
  if (log_enabled(level)) detail::deliver(level, target, std::string(text));
}

struct CaptureSink::State {
  mutable std::mutex mutex;
  std::vector<LogRecord> records;
};

CaptureSink::CaptureSink() : state_(std::make_shared<State>()) {
  // Captures the shared state, not `this`, because a delivery under way on another thread may
  // outlive the CaptureSink.
  set_log_sink([state = state_](const LogRecord& r) {
    std::lock_guard lock(state->mutex);
    state->records.push_back(r);
  });
}

CaptureSink::~CaptureSink() {
  set_log_sink({});
}

std::vector<LogRecord> CaptureSink::records() const {
  std::lock_guard lock(state_->mutex);
  return state_->records;
}

bool CaptureSink::contains(std::string_view fragment) const {
  std::lock_guard lock(state_->mutex);
  for (const auto& r : state_->records)
    if (r.text.find(fragment) != std::string::npos) return true;
  return false;
}

}  // namespace app_lib::support
