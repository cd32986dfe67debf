#include "broadcast/config.h"

#include <functional>
#include <set>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace app_lib::broadcast {

using support::Json;

namespace {

// One key of a record: its name, whether it is required, and how to store a value.
struct Field {
  std::string_view key;
  bool required;
  std::function<std::expected<void, std::string>(const Json&)> take;
};

template <class T> Field req(std::string_view key, T& out) {
  return {key, true, [&out](const Json& v) -> std::expected<void, std::string> {
            auto r = support::read_json<T>(v);
            if (!r) return std::unexpected(r.error());
            out = std::move(*r);
            return {};
          }};
}

template <class T> Field opt(std::string_view key, std::optional<T>& out) {
  return {key, false, [&out](const Json& v) -> std::expected<void, std::string> {
            auto r = support::read_json<std::optional<T>>(v);
            if (!r) return std::unexpected(r.error());
            out = std::move(*r);
            return {};
          }};
}

// Visits the keys in document order: unknown keys are skipped, a repeated key fails,
// then the first missing required key (in record order) fails.
std::expected<void, std::string> read_record(const Json& j, std::string_view type_name, std::vector<Field> fields) {
  if (!j.is_object()) return std::unexpected(support::invalid_type(j, fmt::format("struct {}", type_name)));
  std::set<std::string_view> seen;
  for (auto it = j.begin(); it != j.end(); ++it) {
    for (const auto& f : fields) {
      if (f.key != it.key()) continue;
      if (!seen.insert(f.key).second) return std::unexpected(fmt::format("duplicate field `{}`", f.key));
      if (auto r = f.take(it.value()); !r) return r;
      break;
    }
  }
  for (const auto& f : fields)
    if (f.required && !seen.contains(f.key)) return std::unexpected(fmt::format("missing field `{}`", f.key));
  return {};
}

template <class T> Json opt_json(const std::optional<T>& v) { return v ? Json(*v) : Json(nullptr); }

bool is_record_key(const std::string& key) {
  static const std::set<std::string> known = [] {
    std::set<std::string> k{"encoder", "outputs", "webhook_url"};
    const Json encoder = BroadcastEncoderCfg{}.to_json();
    const Json output = BroadcastOutputCfg{}.to_json();
    for (auto it = encoder.begin(); it != encoder.end(); ++it) k.insert(it.key());
    for (auto it = output.begin(); it != output.end(); ++it) k.insert(it.key());
    return k;
  }();
  return known.contains(key);
}

// Raised from the parser callback when an object repeats a key.
struct DuplicateKey {
  std::string key;
};

}  // namespace

std::expected<BroadcastEncoderCfg, std::string> BroadcastEncoderCfg::read_json(const Json& j) {
  BroadcastEncoderCfg c;
  auto r = read_record(j, "BroadcastEncoderCfg",
                       {req("encoder_type", c.encoder_type), req("bitrate_kbps", c.bitrate_kbps),
                        req("quality", c.quality), req("bits_per_sample", c.bits_per_sample),
                        req("bit_depth", c.bit_depth)});
  if (!r) return std::unexpected(r.error());
  return c;
}

Json BroadcastEncoderCfg::to_json() const {
  Json j = Json::object();
  j["encoder_type"] = encoder_type;
  j["bitrate_kbps"] = bitrate_kbps;
  j["quality"] = quality;
  j["bits_per_sample"] = bits_per_sample;
  j["bit_depth"] = bit_depth;
  return j;
}

std::expected<BroadcastOutputCfg, std::string> BroadcastOutputCfg::read_json(const Json& j) {
  BroadcastOutputCfg c;
  auto r = read_record(
      j, "BroadcastOutputCfg",
      {req("id", c.id),
       req("output_type", c.output_type),
       req("label", c.label),
       req("enabled", c.enabled),
       opt("host", c.host),
       opt("port", c.port),
       opt("mount", c.mount),
       opt("username", c.username),
       opt("password", c.password),
       opt("content_type", c.content_type),
       opt("stream_name", c.stream_name),
       opt("stream_description", c.stream_description),
       opt("stream_genre", c.stream_genre),
       opt("stream_bitrate_kbps", c.stream_bitrate_kbps),
       opt("stream_public", c.stream_public),
       opt("codec", c.codec),
       opt("codec_bitrate_kbps", c.codec_bitrate_kbps),
       opt("file_path", c.file_path),
       opt("wav_bit_depth", c.wav_bit_depth),
       opt("output_dir", c.output_dir),
       opt("base_url", c.base_url),
       opt("segment_secs", c.segment_secs),
       opt("max_segments", c.max_segments),
       opt("file_extension", c.file_extension),
       opt("rtp_host", c.rtp_host),
       opt("rtp_port", c.rtp_port),
       opt("rtp_payload_type", c.rtp_payload_type),
       opt("device_name", c.device_name),
       opt("srt_mode", c.srt_mode),
       opt("srt_host", c.srt_host),
       opt("srt_port", c.srt_port),
       opt("srt_passphrase", c.srt_passphrase),
       opt("srt_latency_ms", c.srt_latency_ms)});
  if (!r) return std::unexpected(r.error());
  return c;
}

Json BroadcastOutputCfg::to_json() const {
  Json j = Json::object();
  j["id"] = id;
  j["output_type"] = output_type;
  j["label"] = label;
  j["enabled"] = enabled;
  j["host"] = opt_json(host);
  j["port"] = opt_json(port);
  j["mount"] = opt_json(mount);
  j["username"] = opt_json(username);
  j["password"] = opt_json(password);
  j["content_type"] = opt_json(content_type);
  j["stream_name"] = opt_json(stream_name);
  j["stream_description"] = opt_json(stream_description);
  j["stream_genre"] = opt_json(stream_genre);
  j["stream_bitrate_kbps"] = opt_json(stream_bitrate_kbps);
  j["stream_public"] = opt_json(stream_public);
  j["codec"] = opt_json(codec);
  j["codec_bitrate_kbps"] = opt_json(codec_bitrate_kbps);
  j["file_path"] = opt_json(file_path);
  j["wav_bit_depth"] = opt_json(wav_bit_depth);
  j["output_dir"] = opt_json(output_dir);
  j["base_url"] = opt_json(base_url);
  j["segment_secs"] = opt_json(segment_secs);
  j["max_segments"] = opt_json(max_segments);
  j["file_extension"] = opt_json(file_extension);
  j["rtp_host"] = opt_json(rtp_host);
  j["rtp_port"] = opt_json(rtp_port);
  j["rtp_payload_type"] = opt_json(rtp_payload_type);
  j["device_name"] = opt_json(device_name);
  j["srt_mode"] = opt_json(srt_mode);
  j["srt_host"] = opt_json(srt_host);
  j["srt_port"] = opt_json(srt_port);
  j["srt_passphrase"] = opt_json(srt_passphrase);
  j["srt_latency_ms"] = opt_json(srt_latency_ms);
  return j;
}

std::expected<BroadcastCfg, std::string> BroadcastCfg::read_json(const Json& j) {
  BroadcastCfg c;
  Json encoder;
  Json outputs;
  auto r = read_record(j, "BroadcastCfg",
                       {req("encoder", encoder), req("outputs", outputs), opt("webhook_url", c.webhook_url)});
  if (!r) return std::unexpected(r.error());
  auto enc = BroadcastEncoderCfg::read_json(encoder);
  if (!enc) return std::unexpected(enc.error());
  c.encoder = std::move(*enc);
  auto outs = support::read_json<std::vector<BroadcastOutputCfg>>(outputs);
  if (!outs) return std::unexpected(outs.error());
  c.outputs = std::move(*outs);
  return c;
}

Json BroadcastCfg::to_json() const {
  Json j = Json::object();
  j["encoder"] = encoder.to_json();
  Json outs = Json::array();
  for (const auto& o : outputs) outs.push_back(o.to_json());
  j["outputs"] = std::move(outs);
  j["webhook_url"] = opt_json(webhook_url);
  return j;
}

std::expected<BroadcastCfg, std::string> read_broadcast_cfg_json(std::string_view text) {
  // The parser keeps only one value per key, so repeated keys are caught while parsing.
  std::vector<std::set<std::string>> open_objects;
  auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: open_objects.emplace_back(); break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Json::parse_event_t::key: {
        auto key = parsed.get<std::string>();
        // Keys the records do not know are skipped whatever they hold, repeats included.
        if (!open_objects.empty() && !open_objects.back().insert(key).second && is_record_key(key))
          throw DuplicateKey{key};
        break;
      }
      default: break;
    }
    return true;
  };
  Json j;
  try {
    j = Json::parse(text.begin(), text.end(), watch);
  } catch (const DuplicateKey& d) {
    return std::unexpected(fmt::format("duplicate field `{}`", d.key));
  } catch (const Json::parse_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  return BroadcastCfg::read_json(j);
}

std::string write_broadcast_cfg_json(const BroadcastCfg& cfg) { return cfg.to_json().dump(); }

}  // namespace app_lib::broadcast
