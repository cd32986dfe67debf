// The broadcast configuration: the one shared encoder and the list of outputs,
// as the page edits it and the engine stores it (snake_case JSON keys).
//
//   auto cfg = read_broadcast_cfg_json(text);      // expected<BroadcastCfg, std::string>
//   std::string stored = write_broadcast_cfg_json(*cfg);
//
// Absent optional output settings stay absent here; their defaults are applied only
// when a pipeline is built (build.h). Reading never judges values: port 0 or an
// unknown encoder reads fine and is refused by the builder. The output and encoder
// types are read into their kinds here (kinds.h), once.
// Thread contract: plain values, any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "broadcast/kinds.h"
#include "support/json_value.h"

namespace app_lib::broadcast {

struct BroadcastEncoderCfg {
  EncoderType encoder_type = EncoderKind::Mp3;
  std::uint32_t bitrate_kbps = 128;
  std::uint8_t quality = 3;
  std::uint32_t bits_per_sample = 16;
  std::uint16_t bit_depth = 16;

  static std::expected<BroadcastEncoderCfg, std::string> read_json(const support::Json& j);
  support::Json to_json() const;
  bool operator==(const BroadcastEncoderCfg&) const = default;
};

struct BroadcastOutputCfg {
  std::string id;
  OutputType output_type;
  std::string label;
  bool enabled = false;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  std::optional<std::string> mount;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> content_type;
  std::optional<std::string> stream_name;
  std::optional<std::string> stream_description;
  std::optional<std::string> stream_genre;
  std::optional<std::uint32_t> stream_bitrate_kbps;
  std::optional<bool> stream_public;
  std::optional<EncoderType> codec;
  std::optional<std::uint32_t> codec_bitrate_kbps;
  std::optional<std::string> file_path;
  std::optional<std::uint16_t> wav_bit_depth;
  std::optional<std::string> output_dir;
  std::optional<std::string> base_url;
  std::optional<std::uint32_t> segment_secs;
  std::optional<std::uint64_t> max_segments;
  std::optional<std::string> file_extension;
  std::optional<std::string> rtp_host;
  std::optional<std::uint16_t> rtp_port;
  std::optional<std::uint8_t> rtp_payload_type;
  std::optional<std::string> device_name;
  std::optional<std::string> srt_mode;
  std::optional<std::string> srt_host;
  std::optional<std::uint16_t> srt_port;
  std::optional<std::string> srt_passphrase;
  std::optional<std::uint32_t> srt_latency_ms;

  static std::expected<BroadcastOutputCfg, std::string> read_json(const support::Json& j);
  support::Json to_json() const;
  bool operator==(const BroadcastOutputCfg&) const = default;
};

struct BroadcastCfg {
  BroadcastEncoderCfg encoder;
  std::vector<BroadcastOutputCfg> outputs;
  std::optional<std::string> webhook_url;

  static std::expected<BroadcastCfg, std::string> read_json(const support::Json& j);
  support::Json to_json() const;
  bool operator==(const BroadcastCfg&) const = default;
};

// Exactly one JSON value with optional whitespace around it; a key met twice in one
// object fails with "duplicate field `{}`".
std::expected<BroadcastCfg, std::string> read_broadcast_cfg_json(std::string_view text);
// Compact JSON, every key in record order, absent values as null.
std::string write_broadcast_cfg_json(const BroadcastCfg& cfg);

}  // namespace app_lib::broadcast
