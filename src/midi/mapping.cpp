/*
 * Turns the MIDI records into JSON and back, with one generic field list per record serving both
 * directions so that written and read keys cannot drift apart. Reading returns either the record
 * or an error text, and nested records go through their own conversions, so a state reads its
 * mappings and each mapping its source and target. The target is the exception: its variant is
 * written and read by hand as a "type" text plus a "value" whose shape depends on that type. No
 * state is shared between calls.
 */
#include "midi/mapping.h"

#include <array>

#include <fmt/format.h>

#include "support/json_record.h"
#include "support/json_variant.h"
#include "support/uuid.h"

namespace app_lib::midi {

using support::read_record;
using support::RecordReader;
using support::write_record;

namespace {

constexpr std::array<std::string_view, 2> kMsgTypes{"note", "cc"};
// Positions must match the alternatives of MidiTarget::action: to_json indexes this list with
// action.index(), and read_json switches on the same numbers. For example, DspParam is alternative
// 5 and "dsp_param" is entry 5; reordering one side alone would store actions under the wrong
// name.
constexpr std::array<std::string_view, 8> kTargets{"pad_trigger", "deck_volume", "master_volume",  "crossfader",
                                                   "mic_gain",    "dsp_param",   "transport_play", "transport_stop"};

constexpr auto kMsgType = support::enum_text<MidiMsgType>(kMsgTypes);

// The key lists in written order, for reading and writing alike.
constexpr auto kDspParamFields = [](auto& p, auto& f) {
  f.required("index", p.index);
  f.required("key", p.key);
};

constexpr auto kSourceFields = [](auto& s, auto& f) {
  f.required("channel", s.channel);
  f.required_with("msg_type", s.msg_type, kMsgType);
  f.required("number", s.number);
};

constexpr auto kEventFields = [](auto& e, auto& f) {
  // Works on an event because it has the same three member names as a source; a member renamed in
  // one record must be renamed in the other.
  kSourceFields(e, f);
  f.required("value", e.value);
};

constexpr auto kMappingFields = [](auto& m, auto& f) {
  f.required("id", m.id);
  f.required("source", m.source);
  f.required("target", m.target);
};

constexpr auto kStateFields = [](auto& s, auto& f) {
  f.required("mappings", s.mappings);
  f.required("open_ports", s.open_ports);
};

std::expected<DspParamRef, std::string> read_dsp_param(const Json& j) {
  return read_record<DspParamRef>(j, "struct DspParam", kDspParamFields);
}

}  // namespace

Json MidiSource::to_json() const {
  return write_record(*this, kSourceFields);
}

std::expected<MidiSource, std::string> MidiSource::read_json(const Json& j) {
  return read_record<MidiSource>(j, "struct MidiSource", kSourceFields);
}

Json MidiTarget::to_json() const {
  Json j = Json::object();
  j["type"] = kTargets[action.index()];
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        // The two actions without data get no "value" key at all, which read_json relies on: it
        // rejects a value given with them.
        if constexpr (std::is_same_v<A, DspParam>) {
          j["value"] = write_record(a.value, kDspParamFields);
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
  // Must come before the switch, since kind starts at 0 and a failed read would otherwise pass for
  // "pad_trigger".
  if (auto e = r.error()) return std::unexpected(std::move(*e));
  auto text = [&]() -> std::expected<std::string, std::string> {
    if (!value) return std::unexpected(std::string("missing field `value`"));
    return support::read_json<std::string>(*value);
  };
  MidiTarget t;
  // Kinds 2, 3 and 5 return from here, so the code below handles just the kinds whose value is a
  // text.
  switch (kind) {
    case 2:
    case 3:
      if (value) return std::unexpected(support::invalid_type(*value, "unit variant"));
      if (kind == 2)
        t.action = MasterVolume{};
      else
        t.action = Crossfader{};
      return t;
    case 5: {
      if (!value) return std::unexpected(std::string("missing field `value`"));
      auto param = read_dsp_param(*value);
      if (!param) return std::unexpected(param.error());
      t.action = DspParam{std::move(*param)};
      return t;
    }
    default:
      break;
  }
  auto v = text();
  if (!v) return std::unexpected(v.error());
  switch (kind) {
    case 0:
      t.action = PadTrigger{std::move(*v)};
      break;
    case 1:
      t.action = DeckVolume{std::move(*v)};
      break;
    case 4:
      t.action = MicGain{std::move(*v)};
      break;
    case 6:
      t.action = TransportPlay{std::move(*v)};
      break;
    // Takes kind 7, "transport_stop"; a new text action needs its own case above, or it would be
    // read as this one.
    default:
      t.action = TransportStop{std::move(*v)};
      break;
  }
  return t;
}

MidiMapping MidiMapping::make(MidiSource source, MidiTarget target) {
  // The id is new on each call, so equal source and target pairs still give distinct mappings.
  return MidiMapping{support::uuid_v4(), source, std::move(target)};
}

Json MidiMapping::to_json() const {
  return write_record(*this, kMappingFields);
}

std::expected<MidiMapping, std::string> MidiMapping::read_json(const Json& j) {
  return read_record<MidiMapping>(j, "struct MidiMapping", kMappingFields);
}

Json MidiEvent::to_json() const {
  return write_record(*this, kEventFields);
}

Json MidiState::to_json() const {
  return write_record(*this, kStateFields);
}

std::expected<MidiState, std::string> MidiState::read_json(const Json& j) {
  return read_record<MidiState>(j, "struct MidiState", kStateFields);
}

}  // namespace app_lib::midi
