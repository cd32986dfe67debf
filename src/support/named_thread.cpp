/*
 * Runs a callable on a new thread that first names itself, then calls the body behind a catch-all;
 * a failed start comes back as an error value.
 */
#include "support/named_thread.h"

#include <pthread.h>

#include <exception>
#include <system_error>

#include "support/log.h"

namespace app_lib::support {
namespace {
constexpr ModulePath kLog{__FILE__};
}  // namespace

std::string short_thread_name(std::string_view name) {
  // pthread_setname_np refuses a longer name outright instead of cutting it; 7 + 1 + 7 bytes fill
  // the limit exactly.
  constexpr std::size_t kMax = 15;
  if (name.size() <= kMax) return std::string(name);
  std::string out(name.substr(0, 7));
  out += '~';
  out += name.substr(name.size() - 7);
  return out;
}

std::expected<std::thread, std::string> spawn_named(std::string name, std::function<void()> body) {
  try {
    return std::thread([name = std::move(name), body = std::move(body)] {
      pthread_setname_np(pthread_self(), short_thread_name(name).c_str());
      // An exception leaving a thread's function would call std::terminate.
      try {
        body();
      } catch (const std::exception& e) {
        log_error(kLog, "[thread] {} ended by an exception: {}", name, e.what());
      } catch (...) {
        log_error(kLog, "[thread] {} ended by an unknown exception", name);
      }
    });
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace app_lib::support
