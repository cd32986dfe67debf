// The sink both executables attach: one line per record on standard error, from the
// level that VELKO_LOG names (error, warn, info, debug, in any case; unset or empty:
// info). Any other value gives info and one warning line naming it.
//
//   int main() { app_lib::support::attach_stderr_log(); ... }
//
// A line is "<local RFC 3339 time> <LEVEL> <target>: <text>". When standard error is
// the journal's stream (JOURNAL_STREAM names it, as for a desktop session's
// programs), the line is "<N><target>: <text>" instead: the journal reads the
// priority N and stamps the time itself.
// Thread contract: attach once at start-up; the sink itself may be called from any
// thread and writes each line whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/log.h"
#include "support/timestamps.h"

namespace app_lib::support {

// The level a VELKO_LOG text names; nothing for an unknown text.
std::optional<Level> parse_log_level(std::string_view text);

enum class LineStyle { Terminal, Journal };
std::string stderr_log_line(const LogRecord& record, LineStyle style, WallTime at);

// Reads VELKO_LOG and attaches the stderr sink at that level.
void attach_stderr_log();

}  // namespace app_lib::support
