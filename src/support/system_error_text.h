#pragma once

#include <string>

namespace app_lib::support {

// The system's text for an errno value (strerror's), safe to call from any thread.
std::string system_error_text(int error);

}  // namespace app_lib::support
