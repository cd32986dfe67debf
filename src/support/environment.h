#pragma once

namespace app_lib::support {

// The value of an environment variable, or nullptr when it is not set. The one reader of the
// environment: nothing in the studio sets or removes a variable after start, so the text
// stays valid and reading it is safe from any thread.
const char* environment_value(const char* name);

}  // namespace app_lib::support
