// The log facade: a level, the module path as target, a text starting with a
// bracketed tag ("[engine] output stream opened").
//
//   constexpr support::ModulePath kLog{__FILE__};   // once per file: "app_lib::app::engine_wiring"
//   support::log_warn(kLog, "[engine] device {} lost", name);
//
// No sink is attached by default, so records are dropped; both executables attach
// the stderr sink (support/stderr_log.h), tests a CaptureSink to assert on lines.
// A record is formatted only when the attached sink takes its level: the level is
// checked before fmt runs. Never call from a real-time callback.
// Thread contract: any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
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

// The target rule: the module path of the file that logs, derived from its path
// below src/ ("…/src/broadcast/encoders/mp3/encoder.cpp" gives
// "app_lib::broadcast::encoders::mp3::encoder"); a file outside src/ gives
// "app_lib::" and its name without the extension.
class ModulePath {
 public:
  consteval ModulePath(const char* file) {
    std::string_view path(file);
    std::size_t from = path.rfind("/src/");
    from = from == std::string_view::npos ? path.rfind('/') + 1 : from + 5;
    std::string_view rest = path.substr(from);
    rest = rest.substr(0, rest.rfind('.'));
    append("app_lib::");
    for (char c : rest) c == '/' ? append("::") : append(std::string_view(&c, 1));
  }
  constexpr operator std::string_view() const { return {text_, size_}; }

 private:
  consteval void append(std::string_view part) {
    for (char c : part) text_[size_ < sizeof text_ - 1 ? size_++ : size_] = c;
  }
  char text_[128] = {};
  std::size_t size_ = 0;
};

// Replaces the sink; it takes records up to `max_level` (Error < Warn < Info < ...).
// An empty function detaches it, so nothing is formatted at all.
void set_log_sink(LogSink sink, Level max_level = Level::Trace);

namespace detail {
// The most detailed level the attached sink takes; -1 while none is attached.
inline std::atomic<int> g_log_max_level{-1};
void deliver(Level level, std::string_view target, std::string text);
}  // namespace detail

inline bool log_enabled(Level level) noexcept {
  return static_cast<int>(level) <= detail::g_log_max_level.load(std::memory_order_relaxed);
}

void log(Level level, std::string_view target, std::string_view text);

template <class... A>
void log_at(Level level, std::string_view target, fmt::format_string<A...> f, A&&... a) {
  if (log_enabled(level)) detail::deliver(level, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void log_error(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  log_at(Level::Error, target, f, std::forward<A>(a)...);
}
template <class... A>
void log_warn(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  log_at(Level::Warn, target, f, std::forward<A>(a)...);
}
template <class... A>
void log_info(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  log_at(Level::Info, target, f, std::forward<A>(a)...);
}
template <class... A>
void log_debug(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  log_at(Level::Debug, target, f, std::forward<A>(a)...);
}
template <class... A>
void log_trace(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  log_at(Level::Trace, target, f, std::forward<A>(a)...);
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
