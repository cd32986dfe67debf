#include "support/environment.h"

#include <cstdlib>

namespace app_lib::support {

const char* environment_value(const char* name) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): getenv races only with setenv/putenv, which no code here calls.
  return std::getenv(name);
}

}  // namespace app_lib::support
