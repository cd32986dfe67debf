// Row record of the saved play queue; the engine converts it to and from its
// queue entries. No JSON form.
// Thread contract: plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace app_lib::db {

struct DbQueueEntry {
  std::string slot_id;
  std::string path;
  std::string title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  double duration_secs = 0.0;
  std::optional<float> bpm;
  std::string priority = "normal";  // "normal" or "urgent"
  std::int64_t sort_order = 0;      // position from the head, counted from 0

  bool operator==(const DbQueueEntry&) const = default;
};

}  // namespace app_lib::db
