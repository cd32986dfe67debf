// velko-cmd: one JSON command per input line, one JSON line per answer and per event.
//
//   in : {"id":1,"cmd":"load_track","args":{"deck":"A","path":"/music/a.mp3"}}
//   out: {"id":1,"ok":null}            or {"id":1,"err":"File path must be absolute"}
//   out: {"event":"deck-state-changed","payload":{...}}
//
// End of input or a line "quit" runs the same close-request flush as the window.
#pragma once

#include <iosfwd>

namespace app_lib::lib {

// Returns the process exit status (101 when the engine cannot start).
int run_harness(std::istream& in, std::ostream& out);

}  // namespace app_lib::lib
