// The compliance logger: a continuous off-air record of the programme mix in one file
// per time segment, rolled every configured number of minutes, with expired segments
// deleted and the oldest deleted first while the disk runs short. Blocks the disk
// refuses, or that the free-space guard withholds, are counted and their cause shown in
// the status; a segment that cannot be opened (a full disk at a roll) is tried again
// every second while the logger runs. Only files named as
// our own segments are ever deleted or renamed; a ".part" left by an abrupt end is
// finished (given its final name) when the logger next opens a segment in its folder,
// and then falls under the same retention and free-space rules.
//
//   ComplianceLogger logger(cells, env);      // owned by the recorder thread
//   logger.configure(config);                 // ConfigureCompliance
//   logger.write(block);                      // every block after the program recording
//   logger.close();                           // the thread's end
//
// Thread contract: the recorder thread only; get_disk_free_bytes and
// purge_compliance_files on any non-real-time thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "broadcast/compliance_config.h"
#include "broadcast/recorder/recorder_status.h"
#include "broadcast/recorder/stream_file_writer.h"
#include "broadcast/recorder/write_failures.h"
#include "support/frame_channel.h"

namespace app_lib::broadcast::recorder {

// Free bytes for an unprivileged user on the folder's file system; 50 GiB when it
// cannot be measured, so that a missing folder never trips the space guard.
std::uint64_t get_disk_free_bytes(const std::filesystem::path& folder);

// The clocks and the space measure the logger runs on; tests give their own.
struct RecorderEnvironment {
  std::function<std::chrono::steady_clock::time_point()> steady = [] { return std::chrono::steady_clock::now(); };
  std::function<std::chrono::system_clock::time_point()> wall = [] { return std::chrono::system_clock::now(); };
  std::function<std::uint64_t(const std::filesystem::path&)> disk_free = get_disk_free_bytes;
};

// Deletes our segments older than `retention_days` (at least 1), then the oldest of the
// rest while the folder's free space is below `min_free_bytes`.
void purge_compliance_files(const std::filesystem::path& folder, std::uint32_t retention_days,
                            std::uint64_t min_free_bytes, const RecorderEnvironment& env);

// Gives every ".part" segment in `folder` its final name (a WAV's header first made to
// cover its data); answers how many were finished.
std::size_t finish_abandoned_segments(const std::filesystem::path& folder);

class ComplianceLogger {
 public:
  ComplianceLogger(RecorderCells& cells, const RecorderEnvironment& env);

  void configure(const ComplianceLoggerConfig& config);
  void write(const support::Frame& block);
  // Finishes the open segment (errors dropped).
  void close();

  // The rate and channel count the next segment opens with, until a block says otherwise.
  void set_layout(std::uint32_t rate, std::uint16_t channels) {
    rate_ = rate;
    channels_ = channels;
  }

 private:
  // Finishes the open segment; counts its length into the running total.
  void finish_segment();
  // Opens a new segment; false (logged with `failure` unless that is null, the cause
  // kept in open_error_) when it cannot.
  bool open_segment(const char* failure);

  RecorderCells& cells_;
  const RecorderEnvironment& env_;
  WriteFailures failures_{"compliance log", cells_.compliance_lost_blocks, cells_.compliance_error};
  std::chrono::steady_clock::time_point last_open_try_;
  std::string open_error_;
  std::optional<ComplianceLoggerConfig> config_;
  std::unique_ptr<StreamFileWriter> writer_;
  std::chrono::steady_clock::time_point segment_start_;
  std::chrono::steady_clock::time_point last_purge_;
  std::uint32_t rate_ = 48000;
  std::uint16_t channels_ = 2;
  std::filesystem::path tidied_folder_;  // where abandoned segments were last finished
};

}  // namespace app_lib::broadcast::recorder
