// The compliance logger's part of the application settings, as the recorder takes it.
// Thread contract: a plain value.
#pragma once

#include <cstdint>
#include <string>

namespace app_lib::broadcast {

struct ComplianceLoggerConfig {
  bool enabled = false;
  std::string folder;
  std::string format = "mp3";
  std::uint32_t bitrate_kbps = 128;
  std::uint32_t segment_mins = 60;
  std::uint32_t retention_days = 30;
  std::uint64_t min_disk_free_mb = 500;

  bool operator==(const ComplianceLoggerConfig&) const = default;
};

}  // namespace app_lib::broadcast
