// An encoded output that sends the shared encoder's stream as RTP over UDP to one
// destination (no RTCP, no SDP). Payload type 14 carries one whole MP3 frame per
// datagram behind the 4-byte MPEG audio header of RFC 2250, the timestamp stepping by
// the frame's duration on the 90 kHz clock (2160 at 48 kHz); payload type 111 carries
// one Opus packet per datagram out of the Ogg pages (RFC 7587), stepping by 960.
// Other payload types, or a stream that is not of that kind, go out in chunks of at
// most 1460 bytes with the timestamp sized by the bit rate.
//
//   RtpOutput out({.host = "127.0.0.1", .ssrc = 42, .clock_rate = 90000, .bitrate = 128, .port = 5004,
//                  .payload_type = 14});
//   out.start();                 // sequence and timestamp begin at 0
//   out.send_encoded(packet);
//
// Thread contract: one worker thread, no locks.
#pragma once

#include <cstdint>
#include <string>

#include "broadcast/output.h"
#include "broadcast/outputs/rtp/framing.h"

namespace app_lib::broadcast::outputs::rtp {

inline constexpr std::size_t kMaxPayload = 1460;
inline constexpr std::uint8_t kPayloadMpa = 14;
inline constexpr std::uint8_t kPayloadOpus = 111;

struct RtpConfig {
  std::string host = "127.0.0.1";
  std::uint32_t ssrc = 0;
  std::uint32_t clock_rate = 90000;
  std::uint32_t bitrate = 128;
  std::uint16_t port = 5004;
  std::uint8_t payload_type = kPayloadMpa;
};

class RtpOutput final : public broadcast::EncodedSink {
 public:
  explicit RtpOutput(RtpConfig cfg);
  ~RtpOutput() override { close_socket(); }

  const std::string& id() const override { return id_; }
  broadcast::Status start() override;
  // The same; a stop ends the name lookup at once.
  broadcast::Status start_until(std::stop_token stop) override;
  broadcast::Status send_encoded(std::span<const std::uint8_t> bytes) override;
  void stop() override;

  std::uint16_t sequence() const { return sequence_; }
  std::uint32_t timestamp() const { return timestamp_; }

 private:
  enum class Mode { Unknown, Mp3Frames, OpusPackets, Chunks };
  broadcast::Status send_datagram(std::span<const std::uint8_t> payload, std::uint32_t step);
  broadcast::Status send_chunks(std::span<const std::uint8_t> bytes);
  void close_socket();

  RtpConfig cfg_;
  std::string id_;
  int fd_ = -1;
  std::uint16_t sequence_ = 0;
  std::uint32_t timestamp_ = 0;
  Mode mode_ = Mode::Unknown;
  Mp3Framer mp3_;
  OggPacketReader ogg_;
  std::vector<std::uint8_t> datagram_;
};

}  // namespace app_lib::broadcast::outputs::rtp
