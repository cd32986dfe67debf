// What the page polls while on air: the running flag, the configured encoder, the
// output counts and one health record per output.
// Thread contract: plain value, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "broadcast/output.h"
#include "support/json_value.h"

namespace app_lib::broadcast {

struct BroadcastStatus {
  bool running = false;
  std::string encoder_type;
  std::uint64_t output_count = 0;
  std::uint64_t enabled_output_count = 0;
  std::vector<OutputHealth> outputs;

  support::Json to_json() const {
    support::Json j = support::Json::object();
    j["running"] = running;
    j["encoder_type"] = encoder_type;
    j["output_count"] = output_count;
    j["enabled_output_count"] = enabled_output_count;
    support::Json outs = support::Json::array();
    for (const auto& h : outputs) outs.push_back(h.to_json());
    j["outputs"] = std::move(outs);
    return j;
  }
};

}  // namespace app_lib::broadcast
