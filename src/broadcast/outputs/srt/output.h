// An encoded output over SRT: as a caller it connects to one remote listener; as a
// listener (bound to loopback unless told otherwise) it accepts any number of
// callers and sends each the same stream, starting with the first packet this output
// ever sent (the header store), so that a late listener can decode. Packets are cut
// into messages of at most 1316 bytes, the limit of SRT's live mode.
//
//   SrtOutput out({.host = "127.0.0.1", .passphrase = "", .latency_ms = 120, .port = 9000, .caller = false});
//   out.start();                 // bind or connect; the error text never holds the passphrase
//   out.start_until(token);      // the same; a stop ends a caller's connect within 50 ms
//   out.send_encoded(packet);    // never waits for the network
//
// Thread contract: start, send_encoded and stop come from the output's worker thread;
// all SRT traffic runs on the output's own thread "srt-output-worker", which shares
// with them only a packet channel, the header store and the running flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "broadcast/output.h"

namespace app_lib::broadcast::outputs::srt {

// Live mode's largest message.
inline constexpr std::size_t kMaxMessage = 1316;
inline constexpr std::size_t kChannelCapacity = 128;

struct SrtConfig {
  std::string host = "127.0.0.1";
  std::string passphrase;
  std::uint32_t latency_ms = 120;
  std::uint16_t port = 9000;
  bool caller = false;
};

// Why a passphrase cannot be used (SRT takes 10 to 79 characters, or none).
std::optional<std::string> passphrase_problem(const std::string& passphrase);

class PacketChannel;

class SrtOutput final : public broadcast::EncodedSink {
 public:
  explicit SrtOutput(SrtConfig cfg);
  ~SrtOutput() override { stop(); }

  const std::string& id() const override { return id_; }
  broadcast::Status start() override;
  // A caller's connect is given up within 50 ms of a stop.
  broadcast::Status start_until(std::stop_token stop) override;
  broadcast::Status send_encoded(std::span<const std::uint8_t> bytes) override;
  void stop() override;

  // The local SRT port: the listener's (given port 0 it gets one), or the port that
  // every caller of the process shares.
  std::uint16_t bound_port() const { return bound_port_; }

  struct Shared;

 private:
  SrtConfig cfg_;
  std::string id_;
  std::shared_ptr<Shared> shared_;  // header store and running flag, for the object's life
  std::shared_ptr<PacketChannel> channel_;
  std::thread thread_;
  std::uint16_t bound_port_ = 0;
};

}  // namespace app_lib::broadcast::outputs::srt
