/*
 * Turns the recorder's live cells into a status snapshot and then into JSON. `read_status` loads
 * each cell and converts counts of interleaved values into whole seconds, using the
 * values-per-second figure stored beside them; `to_json` only lays out the result.
 */
#include "broadcast/recorder/recorder_status.h"

#include <algorithm>

namespace app_lib::broadcast::recorder {
namespace {

support::Json text_or_null(const std::optional<std::string>& t) {
  // An absent text becomes null, so its key is still present in the object.
  return t ? support::Json(*t) : support::Json(nullptr);
}

std::uint64_t micros(std::uint64_t samples, std::uint32_t per_sec) {
  // Multiplying first keeps the fraction: 132300 values at 88200 per second give 1500000. At 96000
  // per second the product fits 64 bits for about six years of audio. The lower bound of 1
  // prevents a division by zero.
  return samples * 1'000'000ull / std::max<std::uint32_t>(per_sec, 1);
}

}  // namespace

support::Json MasterRecorderStatus::to_json() const {
  support::Json j = support::Json::object();
  j["programRecordingActive"] = program_recording_active;
  j["programTitle"] = text_or_null(program_title);
  j["programFilePath"] = text_or_null(program_file_path);
  j["programElapsedSecs"] = program_elapsed_secs;
  j["programBytesWritten"] = program_bytes_written;
  j["complianceLoggerActive"] = compliance_logger_active;
  j["complianceFilePath"] = text_or_null(compliance_file_path);
  j["complianceSegmentElapsedSecs"] = compliance_segment_elapsed_secs;
  j["complianceTotalElapsedSecs"] = compliance_total_elapsed_secs;
  j["complianceBytesWritten"] = compliance_bytes_written;
  j["complianceSegmentsCount"] = compliance_segments_count;
  j["diskFreeBytes"] = disk_free_bytes;
  j["programLostBlocks"] = program_lost_blocks;
  j["programWriteError"] = text_or_null(program_write_error);
  j["complianceLostBlocks"] = compliance_lost_blocks;
  j["complianceWriteError"] = text_or_null(compliance_write_error);
  return j;
}

MasterRecorderStatus read_status(const RecorderCells& c, std::uint64_t disk_free_bytes) {
  MasterRecorderStatus s;
  s.program_recording_active = c.program_active.load();
  s.program_title = c.program_title.get();
  s.program_file_path = c.program_path.get();
  // Rounds down: 240000 values at 96000 per second show as 2.
  s.program_elapsed_secs = c.program_samples.load() / std::max<std::uint32_t>(c.program_values_per_sec.load(), 1);
  s.program_bytes_written = c.program_bytes.load();
  s.compliance_logger_active = c.compliance_active.load();
  s.compliance_file_path = c.compliance_path.get();
  // Loaded once, so the segment time and the total below are worked out from the same pair of
  // numbers.
  const std::uint64_t segment = c.compliance_segment_samples.load();
  const std::uint32_t per_sec = c.compliance_values_per_sec.load();
  s.compliance_segment_elapsed_secs = segment / std::max<std::uint32_t>(per_sec, 1);
  // Added as microseconds and divided last: 1500000 closed plus 700000 running gives 2 seconds,
  // where rounding each part first would give 1.
  s.compliance_total_elapsed_secs = (c.compliance_closed_micros.load() + micros(segment, per_sec)) / 1'000'000ull;
  s.compliance_bytes_written = c.compliance_bytes.load();
  s.compliance_segments_count = c.compliance_segments.load();
  s.disk_free_bytes = disk_free_bytes;
  s.program_lost_blocks = c.program_lost_blocks.load();
  s.program_write_error = c.program_error.get();
  s.compliance_lost_blocks = c.compliance_lost_blocks.load();
  s.compliance_write_error = c.compliance_error.get();
  return s;
}

}  // namespace app_lib::broadcast::recorder
