#include "support/system_error_text.h"

#include <string.h>

#include <cstdio>

namespace app_lib::support {
namespace {

// glibc gives C++ the GNU strerror_r, which returns the text (not always in the buffer);
// the POSIX one returns a status. Either shape reads back through these.
[[maybe_unused]] std::string text_of(const char* text, const char*, int) {
  return text;
}
[[maybe_unused]] std::string text_of(int status, const char* buffer, int error) {
  if (status == 0) return buffer;
  char unknown[32];
  std::snprintf(unknown, sizeof unknown, "Unknown error %d", error);
  return unknown;
}

}  // namespace

std::string system_error_text(int error) {
  char buffer[256] = {};
  return text_of(::strerror_r(error, buffer, sizeof buffer), buffer, error);
}

}  // namespace app_lib::support
