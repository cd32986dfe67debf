// Random UUID version 4 in hyphenated lower-case form ("3f2b...-4...-8...").
// Thread contract: any thread except the render callback (uses a per-thread generator).
#pragma once

#include <string>

namespace app_lib::support {

std::string uuid_v4();

}  // namespace app_lib::support
