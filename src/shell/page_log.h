// What the page writes to its console as errors and warnings, and what it throws
// without catching: the shell's "log" operation puts each into the studio's log under
// this file's target, one line each, so VELKO_LOG filters it like any other record.
//
//   log_page_record(Json{{"level", "error"}, {"message", "[page] Saving the settings failed: …"}});
//
// Thread contract: any thread (the facade's own).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "support/json_value.h"

namespace app_lib::shell {

// The longest text kept of one record; the rest is cut off.
inline constexpr std::size_t kPageLogMaxBytes = 4000;

// The page's text as one line: line breaks and other control characters escaped, cut to
// kPageLogMaxBytes at a character boundary.
std::string page_log_line(std::string_view text);

// {level: "error" | "warn", message: text}: logged, or why the record was refused.
std::expected<void, std::string> log_page_record(const support::Json& args);

}  // namespace app_lib::shell
