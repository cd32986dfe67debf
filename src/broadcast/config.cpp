#include "broadcast/config.h"

#include <deque>
#include <functional>
#include <set>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "support/json_record.h"

namespace app_lib::broadcast {

using support::Json;

namespace {

// One key of a record: its name, whether it is required, and how to store a value.
struct Field {
  std::string_view key;
  bool required;
  std::function<std::expected<void, std::string>(const Json&)> take;
};

template <class T>
std::expected<void, std::string> store(const Json& v, T& out) {
  auto r = support::read_json<T>(v);
  if (!r) return std::unexpected(r.error());
  out = std::move(*r);
  return {};
}

template <class T>
constexpr bool kIsRecord = requires(const Json& j) {
  T::read_json(j);
};
template <class T>
constexpr bool kIsRecord<std::vector<T>> = kIsRecord<T>;

// The configuration's reading rule over a record's key list. The keys are visited in
// document order: unknown keys are skipped, a repeated key fails, then the first
// missing required key (in list order) fails. Values that are records themselves (the
// encoder, the outputs) are read after that, in list order.
class CfgReader {
 public:
  template <class T>
  CfgReader& required(std::string_view key, T& out) {
    return add(key, true, out);
  }
  template <class T>
  CfgReader& field(std::string_view key, T& out) {
    return add(key, false, out);
  }

  template <class R, class Fields>
  static std::expected<R, std::string> read(const Json& j, std::string_view type_name, const Fields& fields) {
    R out;
    CfgReader reader;
    fields(out, reader);
    if (auto r = reader.read_object(j, type_name); !r) return std::unexpected(r.error());
    for (const auto& nested : reader.nested_)
      if (auto r = nested(); !r) return std::unexpected(r.error());
    return out;
  }

 private:
  template <class T>
  CfgReader& add(std::string_view key, bool required, T& out) {
    if constexpr (kIsRecord<T>) {
      Json& held = held_.emplace_back();
      fields_.push_back({key, required, [&held](const Json& v) -> std::expected<void, std::string> {
                           held = v;
                           return {};
                         }});
      nested_.push_back([&held, &out] { return store(held, out); });
    } else {
      fields_.push_back({key, required, [&out](const Json& v) { return store(v, out); }});
    }
    return *this;
  }

  std::expected<void, std::string> read_object(const Json& j, std::string_view type_name) const {
    if (!j.is_object()) return std::unexpected(support::invalid_type(j, fmt::format("struct {}", type_name)));
    std::set<std::string_view> seen;
    for (auto it = j.begin(); it != j.end(); ++it) {
      for (const auto& f : fields_) {
        if (f.key != it.key()) continue;
        if (!seen.insert(f.key).second) return std::unexpected(fmt::format("duplicate field `{}`", f.key));
        if (auto r = f.take(it.value()); !r) return r;
        break;
      }
    }
    for (const auto& f : fields_)
      if (f.required && !seen.contains(f.key)) return std::unexpected(fmt::format("missing field `{}`", f.key));
    return {};
  }

  std::vector<Field> fields_;
  std::deque<Json> held_;  // stable places for the nested records' values
  std::vector<std::function<std::expected<void, std::string>()>> nested_;
};

// The key lists in written order, for reading and writing alike.
constexpr auto kEncoderFields = [](auto& c, auto& f) {
  f.required("encoder_type", c.encoder_type);
  f.required("bitrate_kbps", c.bitrate_kbps);
  f.required("quality", c.quality);
  f.required("bits_per_sample", c.bits_per_sample);
  f.required("bit_depth", c.bit_depth);
};

constexpr auto kOutputFields = [](auto& c, auto& f) {
  f.required("id", c.id);
  f.required("output_type", c.output_type);
  f.required("label", c.label);
  f.required("enabled", c.enabled);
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
  f.field("webhook_url", c.webhook_url);
};

// Collects the keys of a key list.
struct KeyNames {
  std::set<std::string, std::less<>> keys;
  template <class T>
  KeyNames& required(std::string_view key, const T&) {
    return add(key);
  }
  template <class T>
  KeyNames& field(std::string_view key, const T&) {
    return add(key);
  }
  KeyNames& add(std::string_view key) {
    keys.emplace(key);
    return *this;
  }
};

bool is_record_key(const std::string& key) {
  static const std::set<std::string, std::less<>> known = [] {
    KeyNames names;
    const BroadcastCfg cfg;
    const BroadcastEncoderCfg encoder;
    const BroadcastOutputCfg output;
    kCfgFields(cfg, names);
    kEncoderFields(encoder, names);
    kOutputFields(output, names);
    return std::move(names.keys);
  }();
  return known.contains(key);
}

// Raised from the parser callback when an object repeats a key.
struct DuplicateKey {
  std::string key;
};

}  // namespace

std::expected<BroadcastEncoderCfg, std::string> BroadcastEncoderCfg::read_json(const Json& j) {
  return CfgReader::read<BroadcastEncoderCfg>(j, "BroadcastEncoderCfg", kEncoderFields);
}

Json BroadcastEncoderCfg::to_json() const {
  return support::write_record(*this, kEncoderFields);
}

std::expected<BroadcastOutputCfg, std::string> BroadcastOutputCfg::read_json(const Json& j) {
  return CfgReader::read<BroadcastOutputCfg>(j, "BroadcastOutputCfg", kOutputFields);
}

Json BroadcastOutputCfg::to_json() const {
  return support::write_record(*this, kOutputFields);
}

std::expected<BroadcastCfg, std::string> BroadcastCfg::read_json(const Json& j) {
  return CfgReader::read<BroadcastCfg>(j, "BroadcastCfg", kCfgFields);
}

Json BroadcastCfg::to_json() const {
  return support::write_record(*this, kCfgFields);
}

std::expected<BroadcastCfg, std::string> read_broadcast_cfg_json(std::string_view text) {
  // The parser keeps only one value per key, so repeated keys are caught while parsing.
  std::vector<std::set<std::string>> open_objects;
  auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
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
      default:
        break;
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

std::string write_broadcast_cfg_json(const BroadcastCfg& cfg) {
  return cfg.to_json().dump();
}

}  // namespace app_lib::broadcast
