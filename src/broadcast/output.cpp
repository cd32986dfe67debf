/*
 * Reports an output's health as JSON and strips passwords from text. `make` sets only the identity
 * and type, so a new record starts as "stopped" with zero counters and no error, and `to_json`
 * takes the state's wording from `state_text`.
 */
#include "broadcast/output.h"

#include "support/json_record.h"

namespace app_lib::broadcast {

std::string_view state_text(OutputState state) {
  switch (state) {
    case OutputState::Starting:
      return "starting";
    case OutputState::OnAir:
      return "on_air";
    case OutputState::Degraded:
      return "degraded";
    case OutputState::Reconnecting:
      return "reconnecting";
    case OutputState::Failed:
      return "failed";
    case OutputState::Stopped:
      return "stopped";
  }
  // Reached only by a value outside the enumerators, since the switch returns for each of them.
  return "stopped";
}

OutputHealth OutputHealth::make(std::string id, std::string label, OutputType output_type) {
  OutputHealth h;
  h.id = std::move(id);
  h.label = std::move(label);
  h.output_type = std::move(output_type);
  return h;
}

support::Json OutputHealth::to_json() const {
  return support::RecordWriter()
      .field("id", id)
      .field("label", label)
      .field("output_type", output_type)
      .field("state", state_text(state))
      .field("last_error", last_error)
      .field("retry_count", retry_count)
      .field("reconnect_count", reconnect_count)
      .field("dropped_frames", dropped_frames)
      .field("bytes_sent", bytes_sent)
      .done();
}

std::string redact_secrets(std::string_view text, const std::vector<std::string>& secrets) {
  std::string out(text);
  static constexpr std::string_view kMark = "[REDACTED]";
  for (const auto& secret : secrets) {
    // An empty secret would match at every position without moving `pos`, and the loop would never
    // end.
    if (secret.empty()) continue;
    std::string next;
    std::size_t pos = 0;
    while (true) {
      auto hit = out.find(secret, pos);
      if (hit == std::string::npos) break;
      next.append(out, pos, hit - pos);
      next += kMark;
      // The search resumes behind the match in the old text, so the inserted mark is not scanned
      // for this secret: "a=pw&b=pw" with "pw" becomes "a=[REDACTED]&b=[REDACTED]".
      pos = hit + secret.size();
    }
    next.append(out, pos, std::string::npos);
    out = std::move(next);
  }
  return out;
}

}  // namespace app_lib::broadcast
