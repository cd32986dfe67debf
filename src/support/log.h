// The log facade: a level, the module as target, a text starting with a
// bracketed tag ("[engine] output stream opened").
//
//   support::log(Level::Warn, "audio::engine", "[engine] device lost");
//
// No sink is attached by default, so records are dropped; tests attach a
// CaptureSink to assert on lines. Never call from a real-time callback.
// Thread contract: any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace app_lib::support {

enum class Level { Error, Warn, Info, Debug, Trace };

std::string_view level_name(Level level);

struct LogRecord {
  Level level;
  std::string target;
  std::string text;
};

using LogSink = std::function<void(const LogRecord&)>;

// Replaces the sink; an empty function detaches it.
void set_log_sink(LogSink sink);

void log(Level level, std::string_view target, std::string_view text);

template <class... A> void log_error(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  log(Level::Error, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A> void log_warn(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  log(Level::Warn, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A> void log_info(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  log(Level::Info, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A> void log_debug(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  log(Level::Debug, target, fmt::format(f, std::forward<A>(a)...));
}

// Collects every record while it lives; restores "no sink" when it goes.
class CaptureSink {
 public:
  CaptureSink();
  ~CaptureSink();
  CaptureSink(const CaptureSink&) = delete;
  CaptureSink& operator=(const CaptureSink&) = delete;

  std::vector<LogRecord> records() const;
  bool contains(std::string_view text_fragment) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace app_lib::support
