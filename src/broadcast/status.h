// What the page polls while on air: the running flag, the configured encoder, the
// output counts and one health record per output.
// Thread contract: plain value, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "broadcast/kinds.h"
#include "broadcast/output.h"
#include "support/json_record.h"

namespace app_lib::broadcast {

struct BroadcastStatus {
  bool running = false;
  EncoderType encoder_type;
  std::uint64_t output_count = 0;
  std::uint64_t enabled_output_count = 0;
  std::vector<OutputHealth> outputs;

  support::Json to_json() const {
    return support::RecordWriter()
        .field("running", running)
        .field("encoder_type", encoder_type)
        .field("output_count", output_count)
        .field("enabled_output_count", enabled_output_count)
        .field("outputs", outputs)
        .done();
  }
};

}  // namespace app_lib::broadcast
