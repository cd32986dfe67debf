// The records of the MIDI mapping store and their JSON forms (snake_case keys).
//
//   auto source = read_json<MidiSource>(args["source"]);   // {"channel":1,"msg_type":"cc","number":7}
//   auto target = read_json<MidiTarget>(args["target"]);   // {"type":"master_volume"}
//   MidiMapping m = MidiMapping::make(*source, *target);     // fresh version 4 UUID id
//   Json out = m.to_json();                                  // {"id":...,"source":{...},"target":{...}}
//
// Nothing here acts on a mapping; the records are stored, listed and returned.
// Thread contract: plain values and pure functions, any thread (make reads the system's
// random source).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "support/json_value.h"

namespace app_lib::midi {

using support::Json;

enum class MidiMsgType { Note, Cc };

struct MidiSource {
  std::uint8_t channel = 0;
  MidiMsgType msg_type = MidiMsgType::Note;
  std::uint8_t number = 0;

  Json to_json() const;
  static std::expected<MidiSource, std::string> read_json(const Json& j);
  bool operator==(const MidiSource&) const = default;
};

struct DspParamRef {
  std::uint64_t index = 0;
  std::string key;
  bool operator==(const DspParamRef&) const = default;
};

// The eight actions, in their declared order. Texts name a pad, a deck or an input slot.
struct PadTrigger {
  std::string value;
  bool operator==(const PadTrigger&) const = default;
};
struct DeckVolume {
  std::string value;
  bool operator==(const DeckVolume&) const = default;
};
struct MasterVolume {
  bool operator==(const MasterVolume&) const = default;
};
struct Crossfader {
  bool operator==(const Crossfader&) const = default;
};
struct MicGain {
  std::string value;
  bool operator==(const MicGain&) const = default;
};
struct DspParam {
  DspParamRef value;
  bool operator==(const DspParam&) const = default;
};
struct TransportPlay {
  std::string value;
  bool operator==(const TransportPlay&) const = default;
};
struct TransportStop {
  std::string value;
  bool operator==(const TransportStop&) const = default;
};

struct MidiTarget {
  std::variant<PadTrigger, DeckVolume, MasterVolume, Crossfader, MicGain, DspParam, TransportPlay, TransportStop>
      action;

  Json to_json() const;
  static std::expected<MidiTarget, std::string> read_json(const Json& j);
  bool operator==(const MidiTarget&) const = default;
};

struct MidiMapping {
  std::string id;
  MidiSource source;
  MidiTarget target;

  static MidiMapping make(MidiSource source, MidiTarget target);
  Json to_json() const;
  static std::expected<MidiMapping, std::string> read_json(const Json& j);
  bool operator==(const MidiMapping&) const = default;
};

// One received message, the payload of "midi_learn_result".
struct MidiEvent {
  std::uint8_t channel = 0;
  MidiMsgType msg_type = MidiMsgType::Note;
  std::uint8_t number = 0;
  std::uint8_t value = 0;

  Json to_json() const;
  bool operator==(const MidiEvent&) const = default;
};

// The persisted state under the setting "midi_state".
struct MidiState {
  std::vector<MidiMapping> mappings;
  std::vector<std::string> open_ports;

  Json to_json() const;
  static std::expected<MidiState, std::string> read_json(const Json& j);
  bool operator==(const MidiState&) const = default;
};

}  // namespace app_lib::midi
