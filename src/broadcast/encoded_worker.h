// The supervisor of one encoded output: starts it (3 attempts), delivers queued packets
// and metadata, counts bytes, reconnects with capped back-off (10 attempts) after a failed
// send, resending the stream's first packet and the current title, and records every
// state change in the output's health record with its secrets replaced by "[REDACTED]".
// Titles go through the output's announcer on a TitleSender, so a slow admin page never
// holds up the stream.
//
//   spawn_named("velko-output-" + id, [args = std::move(args)]() mutable { run_encoded_worker(std::move(args)); });
//
// The pipeline steers it only through the queue (closing it) and the health state
// ("stopped" asks it to end). While the output is down (starting, waiting to
// reconnect) a closed queue ends the worker at once, whatever the queue still holds;
// on air it first delivers what is queued. Packets that come while it is down are
// dropped, except the stream's first, which is sent as soon as the output is on air.
// Thread contract: runs on its own thread; every call on the output comes from that
// thread (its announcer runs on the title lane).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "broadcast/message_queue.h"
#include "broadcast/output.h"

namespace app_lib::broadcast {

struct WorkerTiming {
  std::chrono::milliseconds first_backoff{500};
  std::chrono::milliseconds max_backoff{5000};
  std::chrono::milliseconds slice{50};
};

struct EncodedWorkerArgs {
  std::string id;
  std::string label;
  std::vector<std::string> secrets;
  std::unique_ptr<EncodedSink> output;
  MessageReceiver queue;
  std::shared_ptr<SharedHealth> health;
  WorkerTiming timing;
};

inline constexpr unsigned kStartAttempts = 3;
inline constexpr unsigned kReconnectAttempts = 10;

void run_encoded_worker(EncodedWorkerArgs args);

// "500ms", "1s", "2.5s".
std::string format_backoff(std::chrono::milliseconds d);

}  // namespace app_lib::broadcast
