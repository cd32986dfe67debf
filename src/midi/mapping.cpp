#include "midi/mapping.h"

#include <array>
#include <random>

#include <fmt/format.h>

#include "support/json_fields.h"

namespace app_lib::midi {

using support::RecordFields;

namespace {

constexpr std::array<std::string_view, 2> kMsgTypes{"note", "cc"};
constexpr std::array<std::string_view, 8> kTargets{"pad_trigger", "deck_volume",
                                                   "master_volume", "crossfader", "mic_gain", "dsp_param",
                                                   "transport_play", "transport_stop"};

#define TRY_READ(var, expr)              \
  auto var = (expr);                     \
  if (!var) return std::unexpected(var.error())

std::expected<MidiMsgType, std::string> read_msg_type(const RecordFields& f) {
  const Json* v = f.find("msg_type");
  if (!v) return std::unexpected(f.missing("msg_type"));
  auto index = support::read_variant(*v, kMsgTypes);
  if (!index) return std::unexpected(index.error());
  return static_cast<MidiMsgType>(*index);
}

std::expected<DspParamRef, std::string> read_dsp_param(const Json& j) {
  TRY_READ(f, RecordFields::open(j, "DspParam", {"index", "key"}));
  TRY_READ(index, f->required<std::uint64_t>("index"));
  TRY_READ(key, f->required<std::string>("key"));
  return DspParamRef{*index, std::move(*key)};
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
  TRY_READ(f, RecordFields::open(j, "MidiSource", {"channel", "msg_type", "number"}));
  TRY_READ(channel, f->required<std::uint8_t>("channel"));
  TRY_READ(type, read_msg_type(*f));
  TRY_READ(number, f->required<std::uint8_t>("number"));
  return MidiSource{*channel, *type, *number};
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
  auto type_it = j.find("type");
  if (type_it == j.end()) return std::unexpected(support::missing_field("type"));
  TRY_READ(index, support::read_variant(*type_it, kTargets));
  auto value_it = j.find("value");
  const Json* value = value_it == j.end() ? nullptr : &*value_it;
  auto text = [&]() -> std::expected<std::string, std::string> {
    if (!value) return std::unexpected(support::missing_field("value"));
    return support::read_json<std::string>(*value);
  };
  MidiTarget t;
  switch (*index) {
    case 2:
    case 3:
      if (value && !value->is_null()) return std::unexpected(support::invalid_type(*value, "unit variant"));
      if (*index == 2) t.action = MasterVolume{};
      else t.action = Crossfader{};
      return t;
    case 5: {
      if (!value) return std::unexpected(support::missing_field("value"));
      TRY_READ(param, read_dsp_param(*value));
      t.action = DspParam{std::move(*param)};
      return t;
    }
    default: break;
  }
  TRY_READ(v, text());
  switch (*index) {
    case 0: t.action = PadTrigger{std::move(*v)}; break;
    case 1: t.action = DeckVolume{std::move(*v)}; break;
    case 4: t.action = MicGain{std::move(*v)}; break;
    case 6: t.action = TransportPlay{std::move(*v)}; break;
    default: t.action = TransportStop{std::move(*v)}; break;
  }
  return t;
}

MidiMapping MidiMapping::make(MidiSource source, MidiTarget target) {
  return MidiMapping{new_uuid_v4(), source, std::move(target)};
}

Json MidiMapping::to_json() const {
  Json j = Json::object();
  j["id"] = id;
  j["source"] = source.to_json();
  j["target"] = target.to_json();
  return j;
}

std::expected<MidiMapping, std::string> MidiMapping::read_json(const Json& j) {
  TRY_READ(f, RecordFields::open(j, "MidiMapping", {"id", "source", "target"}));
  TRY_READ(id, f->required<std::string>("id"));
  TRY_READ(source, f->required<MidiSource>("source"));
  TRY_READ(target, f->required<MidiTarget>("target"));
  return MidiMapping{std::move(*id), *source, std::move(*target)};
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
  TRY_READ(f, RecordFields::open(j, "MidiState", {"mappings", "open_ports"}));
  TRY_READ(mappings, f->required<std::vector<MidiMapping>>("mappings"));
  TRY_READ(ports, f->required<std::vector<std::string>>("open_ports"));
  return MidiState{std::move(*mappings), std::move(*ports)};
}

std::string new_uuid_v4() {
  static thread_local std::mt19937_64 gen{[] {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
    return std::mt19937_64(seq);
  }()};
  std::uint64_t hi = gen(), lo = gen();
  hi = (hi & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;  // version 4
  lo = (lo & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;  // RFC 4122 variant
  return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", hi >> 32, (hi >> 16) & 0xFFFF, hi & 0xFFFF, lo >> 48,
                     lo & 0xFFFFFFFFFFFFull);
}

}  // namespace app_lib::midi
