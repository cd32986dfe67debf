#include "midi/mapping.h"

#include <array>

#include <fmt/format.h>

#include "support/json_record.h"
#include "support/json_variant.h"
#include "support/uuid.h"

namespace app_lib::midi {

using support::RecordReader;

namespace {

constexpr std::array<std::string_view, 2> kMsgTypes{"note", "cc"};
constexpr std::array<std::string_view, 8> kTargets{"pad_trigger", "deck_volume",
                                                   "master_volume", "crossfader", "mic_gain", "dsp_param",
                                                   "transport_play", "transport_stop"};

std::expected<DspParamRef, std::string> read_dsp_param(const Json& j) {
  DspParamRef p;
  RecordReader r(j, "struct DspParam");
  r.required("index", p.index);
  r.required("key", p.key);
  return r.finish(std::move(p));
}

}  // namespace

Json MidiSource::to_json() const {
  Json j = Json::object();
  j["channel"] = channel;
  j["msg_type"] = kMsgTypes[static_cast<std::size_t>(msg_type)];
  j["number"] = number;
  return j;
}

std::expected<MidiSource, std::string> MidiSource::read_json(const Json& j) {
  MidiSource src;
  RecordReader r(j, "struct MidiSource");
  r.required("channel", src.channel);
  r.required_with("msg_type", src.msg_type, support::enum_reader<MidiMsgType>(kMsgTypes));
  r.required("number", src.number);
  return r.finish(std::move(src));
}

Json MidiTarget::to_json() const {
  Json j = Json::object();
  j["type"] = kTargets[action.index()];
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, DspParam>) {
          j["value"] = {{"index", a.value.index}, {"key", a.value.key}};
        } else if constexpr (!std::is_same_v<A, MasterVolume> && !std::is_same_v<A, Crossfader>) {
          j["value"] = a.value;
        }
      },
      action);
  return j;
}

std::expected<MidiTarget, std::string> MidiTarget::read_json(const Json& j) {
  if (!j.is_object()) return std::unexpected(support::invalid_type(j, "adjacently tagged enum MidiTarget"));
  std::size_t kind = 0;
  std::optional<Json> value;
  RecordReader r(j, "adjacently tagged enum MidiTarget");
  r.required_with("type", kind, [](const Json& v) { return support::read_variant(v, kTargets); });
  r.field("value", value);
  if (auto e = r.error()) return std::unexpected(std::move(*e));
  auto text = [&]() -> std::expected<std::string, std::string> {
    if (!value) return std::unexpected(std::string("missing field `value`"));
    return support::read_json<std::string>(*value);
  };
  MidiTarget t;
  switch (kind) {
    case 2:
    case 3:
      if (value) return std::unexpected(support::invalid_type(*value, "unit variant"));
      if (kind == 2) t.action = MasterVolume{};
      else t.action = Crossfader{};
      return t;
    case 5: {
      if (!value) return std::unexpected(std::string("missing field `value`"));
      auto param = read_dsp_param(*value);
      if (!param) return std::unexpected(param.error());
      t.action = DspParam{std::move(*param)};
      return t;
    }
    default: break;
  }
  auto v = text();
  if (!v) return std::unexpected(v.error());
  switch (kind) {
    case 0: t.action = PadTrigger{std::move(*v)}; break;
    case 1: t.action = DeckVolume{std::move(*v)}; break;
    case 4: t.action = MicGain{std::move(*v)}; break;
    case 6: t.action = TransportPlay{std::move(*v)}; break;
    default: t.action = TransportStop{std::move(*v)}; break;
  }
  return t;
}

MidiMapping MidiMapping::make(MidiSource source, MidiTarget target) {
  return MidiMapping{support::uuid_v4(), source, std::move(target)};
}

Json MidiMapping::to_json() const {
  Json j = Json::object();
  j["id"] = id;
  j["source"] = source.to_json();
  j["target"] = target.to_json();
  return j;
}

std::expected<MidiMapping, std::string> MidiMapping::read_json(const Json& j) {
  MidiMapping m;
  RecordReader r(j, "struct MidiMapping");
  r.required("id", m.id);
  r.required("source", m.source);
  r.required("target", m.target);
  return r.finish(std::move(m));
}

Json MidiEvent::to_json() const {
  Json j = Json::object();
  j["channel"] = channel;
  j["msg_type"] = kMsgTypes[static_cast<std::size_t>(msg_type)];
  j["number"] = number;
  j["value"] = value;
  return j;
}

Json MidiState::to_json() const {
  Json j = Json::object();
  j["mappings"] = Json::array();
  for (const auto& m : mappings) j["mappings"].push_back(m.to_json());
  j["open_ports"] = open_ports;
  return j;
}

std::expected<MidiState, std::string> MidiState::read_json(const Json& j) {
  MidiState st;
  RecordReader r(j, "struct MidiState");
  r.required("mappings", st.mappings);
  r.required("open_ports", st.open_ports);
  return r.finish(std::move(st));
}

}  // namespace app_lib::midi
