/*
 * Sends encoded audio as RTP datagrams on a connected UDP socket. A start resolves the host,
 * connects a new socket and resets the counters, framers and mode. The first bytes sent after it
 * fix the mode, and from then on data goes through a framer or is cut into chunks, both ending in
 * send_datagram. That method writes the header from the sequence and timestamp and advances them
 * once the send succeeded.
 */
#include "broadcast/outputs/rtp/output.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "broadcast/outputs/name_lookup.h"
#include "support/log.h"
#include "support/system_error_text.h"

namespace app_lib::broadcast::outputs::rtp {

namespace {
constexpr support::ModulePath kLog{__FILE__};
// A name server silent this long fails the start (which is retried with the output's back-off).
constexpr std::chrono::milliseconds kLookupTimeout{3000};

bool begins_with_ogg(std::span<const std::uint8_t> b) {
  return b.size() >= 4 && std::memcmp(b.data(), "OggS", 4) == 0;
}
}  // namespace

RtpOutput::RtpOutput(RtpConfig cfg) : cfg_(std::move(cfg)), id_(fmt::format("rtp://{}:{}", cfg_.host, cfg_.port)) {}

void RtpOutput::close_socket() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

broadcast::Status RtpOutput::start() {
  return start_until({});
}

// Works on local variables until a connect has succeeded, so a failed restart leaves an already
// open socket and its counters in use.
broadcast::Status RtpOutput::start_until(std::stop_token stop) {
  const std::string dest = fmt::format("{}:{}", cfg_.host, cfg_.port);
  auto found = util::lookup_host(cfg_.host, cfg_.port, SOCK_DGRAM, AF_INET, kLookupTimeout, stop);
  if (!found) {
    const auto& e = found.error();
    if (e.kind == util::LookupFailure::NoAnswer)
      return std::unexpected(util::unresolved_text(cfg_.host, cfg_.port, e.cause));
    return std::unexpected(fmt::format("UDP connect to {}: {}", dest, e.cause));
  }
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(fmt::format("UDP bind: {}", support::system_error_text(errno)));
  int err = 0;
  bool connected = false;
  // Connecting a UDP socket sends nothing; it only fixes the peer and a route. The first address
  // the system accepts is taken, whether or not anyone listens there.
  for (const auto& a : *found) {
    connected = ::connect(fd, a.sockaddr_ptr(), a.length) == 0;
    if (connected) break;
    err = errno;
  }
  if (!connected) {
    ::close(fd);
    return std::unexpected(fmt::format("UDP connect to {}: {}", dest, support::system_error_text(err)));
  }
  close_socket();
  fd_ = fd;
  sequence_ = 0;
  timestamp_ = 0;
  mode_ = Mode::Unknown;
  mp3_.reset();
  ogg_.reset();
  support::log_info(kLog, "[rtp] streaming to {}", id_);
  return {};
}

broadcast::Status RtpOutput::send_datagram(std::span<const std::uint8_t> payload, std::uint32_t step) {
  const bool mpa = cfg_.payload_type == kPayloadMpa;
  // Twelve header bytes, plus four for MPEG audio that stay zero; assign also clears out the
  // previous datagram.
  datagram_.assign(12 + (mpa ? 4 : 0), 0);
  datagram_[0] = 0x80;
  datagram_[1] = cfg_.payload_type & 0x7F;
  // Multi-byte fields go out high byte first: sequence 258 becomes 1, 2.
  datagram_[2] = static_cast<std::uint8_t>(sequence_ >> 8);
  datagram_[3] = static_cast<std::uint8_t>(sequence_);
  for (int i = 0; i < 4; ++i) {
    datagram_[4 + i] = static_cast<std::uint8_t>(timestamp_ >> (24 - 8 * i));
    datagram_[8 + i] = static_cast<std::uint8_t>(cfg_.ssrc >> (24 - 8 * i));
  }
  datagram_.insert(datagram_.end(), payload.begin(), payload.end());
  if (::send(fd_, datagram_.data(), datagram_.size(), MSG_NOSIGNAL) < 0)
    return std::unexpected(fmt::format("UDP send: {}", support::system_error_text(errno)));
  // A failed send leaves both counters unchanged, so the next datagram takes the same numbers.
  // They wrap around, the sequence from 65535 to 0.
  ++sequence_;
  timestamp_ += step;
  return {};
}

broadcast::Status RtpOutput::send_chunks(std::span<const std::uint8_t> bytes) {
  for (std::size_t at = 0; at < bytes.size(); at += kMaxPayload) {
    const auto chunk = bytes.subspan(at, std::min(kMaxPayload, bytes.size() - at));
    // Stays 0 for other payload types when the bit rate is 0, which also avoids the division. At
    // 90000 Hz and 128 kbit/s a full chunk of 1460 bytes steps by 8212, the fraction dropped.
    std::uint32_t step = 0;
    if (cfg_.payload_type == kPayloadMpa)
      step = 2160;
    else if (cfg_.payload_type == kPayloadOpus)
      step = 960;
    else if (cfg_.bitrate != 0)
      step = static_cast<std::uint32_t>(std::uint64_t{cfg_.clock_rate} * 8 * chunk.size() /
                                        (std::uint64_t{cfg_.bitrate} * 1000));
    if (auto r = send_datagram(chunk, step); !r) return r;
  }
  return {};
}

broadcast::Status RtpOutput::send_encoded(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0 || bytes.empty()) return {};
  if (mode_ == Mode::Unknown) {
    // The first bytes tell what the encoder makes; only the two standard payloads get
    // their own framing.
    if (cfg_.payload_type == kPayloadOpus && begins_with_ogg(bytes))
      mode_ = Mode::OpusPackets;
    else if (cfg_.payload_type == kPayloadMpa && !begins_with_ogg(bytes) && mp3_frame_at(bytes))
      mode_ = Mode::Mp3Frames;
    else
      mode_ = Mode::Chunks;
  }
  // Stays a success when the bytes complete no frame or packet and the sink is not called.
  broadcast::Status result;
  switch (mode_) {
    case Mode::Mp3Frames:
      mp3_.push(bytes, [&](std::span<const std::uint8_t> frame, const Mp3FrameInfo& info) {
        // A frame of 1152 samples at 32000 Hz steps by 90000 * 1152 / 32000 = 3240.
        result = send_datagram(frame, static_cast<std::uint32_t>(std::uint64_t{90000} * info.samples / info.rate));
        return result.has_value();
      });
      return result;
    case Mode::OpusPackets:
      ogg_.push(bytes, [&](std::span<const std::uint8_t> packet) {
        // 960 ticks are 20 ms on the 48 kHz clock of Opus over RTP.
        result = send_datagram(packet, 960);
        return result.has_value();
      });
      return result;
    default:
      return send_chunks(bytes);
  }
}

void RtpOutput::stop() {
  if (fd_ < 0) return;
  close_socket();
  support::log_info(kLog, "[rtp] stopped stream to {}", id_);
}

}  // namespace app_lib::broadcast::outputs::rtp
