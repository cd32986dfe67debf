// velko-cmd: one JSON command per input line, one JSON line per answer and per event.
//
//   in : {"id":1,"cmd":"load_track","args":{"deck":"A","path":"/music/a.mp3"}}
//   out: {"id":1,"ok":null}            or {"id":1,"err":"File path must be absolute"}
//   out: {"event":"deck-state-changed","payload":{...}}
//
// End of input or a line "quit" runs the same close-request flush as the window.
// For tests, VELKO_TEST_SCHEDULE_CLOCK=<file> makes the calendar's clock the Unix second
// that file holds (read at every look), so a block falls due without waiting for its minute.
// One studio per data folder: while another velko holds it, the run ends at once with
// 101, the error on standard error and as one answer line {"id":null,"err":"..."}.
#pragma once

#include <iosfwd>
#include <string>

namespace app_lib::lib {

// Returns the process exit status (101 when the engine cannot start or the data folder is in use).
int run_harness(std::istream& in, std::ostream& out);

// The text of `velko-cmd --help`: the protocol and where the command names are listed.
std::string harness_usage();

}  // namespace app_lib::lib
