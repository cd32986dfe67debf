/*
 * Maps the three configuration records to and from JSON through one field list per record. Each
 * list is a generic lambda handed to read_record or write_record, which supply the visitor f, so
 * both directions use the same keys. Stored text enters through read_broadcast_cfg_json and leaves
 * through write_broadcast_cfg_json, which go by way of the BroadcastCfg record.
 */
#include "broadcast/config.h"

#include <string_view>

#include "support/json_record.h"

namespace app_lib::broadcast {

using support::Json;

namespace {

// The key lists in written order, for reading and writing alike.
constexpr auto kEncoderFields = [](auto& c, auto& f) {
  // The auto& parameter binds to a mutable record when reading and to a const one in to_json, so
  // these lines must compile for both. A changed key string changes what is read as well as what
  // is written, and text stored under the old key no longer matches.
  f.required("encoder_type", c.encoder_type);
  f.required("bitrate_kbps", c.bitrate_kbps);
  f.required("quality", c.quality);
  f.required("bits_per_sample", c.bits_per_sample);
  f.required("bit_depth", c.bit_depth);
};

// A member added to the struct needs a line here too. Without it the value is lost between writing
// and reading, while the defaulted operator== still compares it, so a record could differ from its
// own stored copy.
constexpr auto kOutputFields = [](auto& c, auto& f) {
  f.required("id", c.id);
  f.required("output_type", c.output_type);
  f.required("label", c.label);
  f.required("enabled", c.enabled);
  // From here on the members are std::optional and go through field; the plain members above go
  // through required.
  f.field("host", c.host);
  f.field("port", c.port);
  f.field("mount", c.mount);
  f.field("username", c.username);
  f.field("password", c.password);
  f.field("content_type", c.content_type);
  f.field("stream_name", c.stream_name);
  f.field("stream_description", c.stream_description);
  f.field("stream_genre", c.stream_genre);
  f.field("stream_bitrate_kbps", c.stream_bitrate_kbps);
  f.field("stream_public", c.stream_public);
  f.field("codec", c.codec);
  f.field("codec_bitrate_kbps", c.codec_bitrate_kbps);
  f.field("file_path", c.file_path);
  f.field("wav_bit_depth", c.wav_bit_depth);
  f.field("output_dir", c.output_dir);
  f.field("base_url", c.base_url);
  f.field("segment_secs", c.segment_secs);
  f.field("max_segments", c.max_segments);
  f.field("file_extension", c.file_extension);
  f.field("rtp_host", c.rtp_host);
  f.field("rtp_port", c.rtp_port);
  f.field("rtp_payload_type", c.rtp_payload_type);
  f.field("device_name", c.device_name);
  f.field("srt_mode", c.srt_mode);
  f.field("srt_host", c.srt_host);
  f.field("srt_port", c.srt_port);
  f.field("srt_passphrase", c.srt_passphrase);
  f.field("srt_latency_ms", c.srt_latency_ms);
};

constexpr auto kCfgFields = [](auto& c, auto& f) {
  f.required("encoder", c.encoder);
  f.required("outputs", c.outputs);
  // The only optional member of the top record; the encoder and the output list are both required.
  f.field("webhook_url", c.webhook_url);
};

}  // namespace

std::expected<BroadcastEncoderCfg, std::string> BroadcastEncoderCfg::read_json(const Json& j) {
  return support::read_record<BroadcastEncoderCfg>(j, "struct BroadcastEncoderCfg", kEncoderFields);
}

Json BroadcastEncoderCfg::to_json() const {
  return support::write_record(*this, kEncoderFields);
}

std::expected<BroadcastOutputCfg, std::string> BroadcastOutputCfg::read_json(const Json& j) {
  return support::read_record<BroadcastOutputCfg>(j, "struct BroadcastOutputCfg", kOutputFields);
}

Json BroadcastOutputCfg::to_json() const {
  return support::write_record(*this, kOutputFields);
}

std::expected<BroadcastCfg, std::string> BroadcastCfg::read_json(const Json& j) {
  return support::read_record<BroadcastCfg>(j, "struct BroadcastCfg", kCfgFields);
}

Json BroadcastCfg::to_json() const {
  return support::write_record(*this, kCfgFields);
}

std::expected<BroadcastCfg, std::string> read_broadcast_cfg_json(std::string_view text) {
  // The one reader of stored text: a repeated field fails, any other key is skipped.
  return support::read_json_text<BroadcastCfg>(text);
}

std::string write_broadcast_cfg_json(const BroadcastCfg& cfg) {
  return cfg.to_json().dump();
}

}  // namespace app_lib::broadcast
