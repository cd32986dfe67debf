// The recorder subsystem: the master recorder (program recording and compliance
// logger, fed by the render callback through the recorder input of the program taps)
// and the as-run playout log.
//
//   Recorder recorder(taps, [this] { return mixer_.sample_rate(); });
//   auto path = recorder.master().start_program(session);
//   recorder.playout_log().set_db(db);                 // start-up wiring
//
// Thread contract: any non-real-time thread; see master_recorder.h and playout_log.h.
// The destructor ends the recorder thread (finishing what it writes) before the
// render callback's shared parts go.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "app/playout_log.h"
#include "app/program_taps.h"
#include "broadcast/recorder/master_recorder.h"

namespace app_lib::app {

class Recorder {
 public:
  Recorder(ProgramTaps& taps, std::function<std::uint32_t()> sample_rate);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  broadcast::recorder::MasterRecorder& master() { return *master_; }
  PlayoutLog& playout_log() { return playout_log_; }

 private:
  std::shared_ptr<audio::RecorderInput> input_;
  std::unique_ptr<broadcast::recorder::MasterRecorder> master_;
  PlayoutLog playout_log_;
};

}  // namespace app_lib::app
