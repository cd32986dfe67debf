// Starting a worker thread with a name the system shows (top, gdb, /proc).
//
//   auto t = spawn_named("velko-reporter", [] { ... });
//   if (!t) log_error(...);   // a failed start never ends the process
//
// Linux keeps at most 15 bytes of a thread name. A longer name keeps its first
// 7 bytes, a '~', and its last 7 bytes ("velko-broadcast-encoder" becomes
// "velko-b~encoder"), so both the family and the role stay visible.
// An exception escaping the body is caught and logged instead of ending the process.
// Thread contract: any thread; the body runs on the new thread.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace app_lib::support {

std::string short_thread_name(std::string_view name);

std::expected<std::thread, std::string> spawn_named(std::string name, std::function<void()> body);

}  // namespace app_lib::support
