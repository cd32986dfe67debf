// The JSON form of a processing chain: {"chain":[{"type":"limiter","ceiling":-1.0,
// "release_ms":50.0}, ...]}, one entry per effect in processing order, every key of an
// entry other than the type being a parameter.
//
//   auto config = DspChainConfig::from_json(text);     // "DSP config parse error: ..." on a fault
//   chain.load_config(*config, registry);
//   std::string stored = chain.to_config().compact();  // the settings value
//   auto exported = chain.to_config().to_json();       // two-space indented text
//
// Reading is strict: "chain" given twice, an entry without a type or with two
// ("type" and its alias "type_id", or one of them twice), or a value of the wrong
// kind fails the whole text with the reader's message, which ends with the line and
// column of the fault. Other top-level keys are ignored; a repeated parameter key
// keeps its last value. Parameters are written as their f32 value widened to f64 in
// the shortest text that reads back to it (0.707f as 0.7070000171661377, 80 as 80.0).
// Thread contract: plain values and pure functions, off the real-time thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "audio/dsp/processor.h"
#include "support/json_value.h"

namespace app_lib::audio::dsp {

struct DspProcessorConfig {
  std::string type_id;
  support::Json params = support::Json::object();  // parameter name -> any JSON value

  static std::expected<DspProcessorConfig, std::string> read_json(const support::Json& j);
  support::Json to_json() const;
  // An entry for an effect's current parameters.
  static DspProcessorConfig of(std::string_view type_id, const ParamList& params);
};

struct DspChainConfig {
  std::vector<DspProcessorConfig> chain;

  static std::expected<DspChainConfig, std::string> read_json(const support::Json& j);
  // "DSP config parse error: {}" with the reader's message.
  static std::expected<DspChainConfig, std::string> from_json(std::string_view text);
  support::Json to_value() const;
  // The pretty form; "DSP config serialise error: {}" if writing fails.
  std::expected<std::string, std::string> to_json() const;
  // The compact form of the settings values.
  std::string compact() const;
};

}  // namespace app_lib::audio::dsp
