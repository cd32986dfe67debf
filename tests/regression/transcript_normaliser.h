// Turns a replay into the transcript text that is recorded and compared byte for byte.
// Only what is inherently variable is rewritten; every other byte stays as velko-cmd
// printed it:
//   - the temporary folder, the build folder and the source folder become ${ROOT},
//     ${BUILD} and ${SOURCE} (the answers name fixtures, data files and the sounds);
//   - each UUID v4 becomes <uuid-N>, numbered by first appearance, so that the same
//     id still reads the same wherever it comes back;
//   - the values of the wall-clock keys ("addedAt", "timestampMs") and of the
//     audio-callback counters ("maxCallbackTimeUs", "lastCallbackTimeUs",
//     "underrunCount", "overrunCount" and the three underflow counts) become <time> and
//     <counter>;
//   - "current_time" of a deck that is playing becomes <playing>;
//   - in a record of an Opus file, or an answer about one, the loudness is kept to two
//     decimals and the peaks to one (the decoder's vector paths differ between
//     processors in the sixth and the third digit);
//   - a device listing leaves out the null sinks that tests running beside this one
//     add to the shared test server (names starting "VelkoTest");
//   - events are compared per name in arrival order, not interleaved with answers;
//     "meter-update" is left out (it follows the sound card's timing), and a
//     "deck-state-changed" whose text repeats an earlier one of the same deck in the
//     same run is left out (the reporter repeats the last state on its own 33 ms tick,
//     so the count of repeats depends on timing; what a deck went through does not);
//     the deck events of a run that arrive before its first request (the restore and
//     the reporter's first look, in an order that follows decoding speed) are not
//     listed either: the script's @wait lines check them, and each deck's last one
//     counts as seen.
//
//   std::string text = render_transcript(played, {{root, "${ROOT}"}, {build, "${BUILD}"}});
//
// Thread contract: pure function.
#pragma once

#include <string>
#include <vector>

#include "transcript_replay.h"

namespace velko_regression {

struct Placeholder {
  std::string text;  // replaced wherever it occurs, in the order given
  std::string mark;
};

std::string render_transcript(const ReplayResult& played, const std::vector<Placeholder>& placeholders);

}  // namespace velko_regression
