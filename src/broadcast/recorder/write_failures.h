// A recording's runs of refused writes (a full disk), told once per run: the first
// failure is logged with its cause, the end of the run with the blocks it cost, and the
// status cells say meanwhile that blocks are being lost and why.
//
//   WriteFailures failures("program recording", cells.program_lost_blocks, cells.program_error);
//   if (!written) failures.failed(written.error()); else failures.succeeded();
//   failures.end();                  // the file is finished: a run still going is told
//
// Thread contract: the recorder thread; the cells are read by any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "broadcast/recorder/recorder_status.h"

namespace app_lib::broadcast::recorder {

class WriteFailures {
 public:
  WriteFailures(std::string what, std::atomic<std::uint64_t>& lost_blocks, TextCell& error)
      : what_(std::move(what)), lost_blocks_(lost_blocks), error_(error) {}

  // One block that did not reach the file, and why.
  void failed(const std::string& cause);
  // A block reached the file: a run of failures is over.
  void succeeded();
  // The file is finished or given up.
  void end();

 private:
  std::string what_;
  std::atomic<std::uint64_t>& lost_blocks_;
  TextCell& error_;
  std::string cause_;      // of the run going on; empty when none is
  std::uint64_t run_ = 0;  // blocks lost in it
};

}  // namespace app_lib::broadcast::recorder
