// The master recorder's status: the cells its thread writes while it records, and the
// answer `MasterRecorder::get_status` builds from them.
//
//   cells.program_samples.fetch_add(n);                  // recorder thread
//   MasterRecorderStatus s = read_status(cells, free);   // any thread; need not be one instant
//   support::Json j = s.to_json();                       // camelCase keys in the fixed order
//
// Elapsed seconds count the frames of each file at that file's own rate, so a 44.1 kHz
// stream reports its real length.
// Thread contract: flags and counters are atomics; each text sits behind its own mutex,
// held for one read or write.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "support/json_value.h"

namespace app_lib::broadcast::recorder {

class TextCell {
 public:
  void set(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
  }
  std::optional<std::string> get() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> text_;
};

struct RecorderCells {
  std::atomic<bool> program_active{false};
  TextCell program_title;
  TextCell program_path;
  std::atomic<std::uint64_t> program_samples{0};  // interleaved values
  std::atomic<std::uint64_t> program_bytes{0};
  std::atomic<std::uint32_t> program_values_per_sec{96000};  // rate times channels of the file
  std::atomic<std::uint64_t> program_lost_blocks{0};         // of the running recording
  TextCell program_error;                                    // why blocks are being lost now

  std::atomic<bool> compliance_active{false};
  TextCell compliance_path;
  std::atomic<std::uint64_t> compliance_segment_samples{0};
  std::atomic<std::uint32_t> compliance_values_per_sec{96000};
  // Microseconds of the finished segments; the running one adds its own.
  std::atomic<std::uint64_t> compliance_closed_micros{0};
  std::atomic<std::uint64_t> compliance_bytes{0};
  std::atomic<std::uint32_t> compliance_segments{0};
  std::atomic<std::uint64_t> compliance_lost_blocks{0};
  TextCell compliance_error;

  // Set while either recording runs: the render callback hands blocks over only then.
  std::shared_ptr<std::atomic<bool>> recorder_active = std::make_shared<std::atomic<bool>>(false);

  void recompute_active() {
    recorder_active->store(program_active.load() || compliance_active.load(), std::memory_order_release);
  }
};

struct MasterRecorderStatus {
  bool program_recording_active = false;
  std::optional<std::string> program_title;
  std::optional<std::string> program_file_path;
  std::uint64_t program_elapsed_secs = 0;
  std::uint64_t program_bytes_written = 0;
  bool compliance_logger_active = false;
  std::optional<std::string> compliance_file_path;
  std::uint64_t compliance_segment_elapsed_secs = 0;
  std::uint64_t compliance_total_elapsed_secs = 0;
  std::uint64_t compliance_bytes_written = 0;
  std::uint32_t compliance_segments_count = 0;
  std::uint64_t disk_free_bytes = 0;
  // Blocks of the programme that did not reach the file, and while that goes on, why.
  std::uint64_t program_lost_blocks = 0;
  std::optional<std::string> program_write_error;
  std::uint64_t compliance_lost_blocks = 0;
  std::optional<std::string> compliance_write_error;

  support::Json to_json() const;
};

MasterRecorderStatus read_status(const RecorderCells& cells, std::uint64_t disk_free_bytes);

}  // namespace app_lib::broadcast::recorder
