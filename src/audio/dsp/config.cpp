/*
 * Converts effect chains between their JSON form and the config structs. Reading runs from the
 * text through the chain to one record per entry, and a fault anywhere comes back as an error
 * string, not a partial config. Writing builds one JSON value in to_value(), which both text forms
 * share, so they differ in layout and in how they handle failure.
 */
#include "audio/dsp/config.h"

#include <cmath>
#include <exception>

#include "support/json_record.h"
#include "support/json_text.h"

namespace app_lib::audio::dsp {

using support::Json;

std::expected<DspProcessorConfig, std::string> DspProcessorConfig::read_json(const Json& j) {
  // Every key beside the type is a parameter, so an entry has no array form.
  if (j.is_array()) return std::unexpected(support::invalid_type(j, "struct DspProcessorConfig"));
  DspProcessorConfig out;
  support::RecordReader r(j, "struct DspProcessorConfig");
  r.required({"type", "type_id"}, out.type_id).rest(out.params);
  return r.finish(std::move(out));
}

Json DspProcessorConfig::to_json() const {
  Json out = Json::object();
  // An entry read under the alias is written back under "type".
  out["type"] = type_id;
  for (auto it = params.begin(); it != params.end(); ++it) out[it.key()] = it.value();
  return out;
}

// A NaN or infinite value is stored as 0, since JSON has no number for it. If a name occurs twice
// in the list, the later value replaces the earlier one.
DspProcessorConfig DspProcessorConfig::of(std::string_view type_id, const ParamList& params) {
  DspProcessorConfig out{std::string(type_id)};
  for (const auto& [name, value] : params)
    out.params[name] = std::isfinite(value) ? Json(static_cast<double>(value)) : Json(0);
  return out;
}

std::expected<DspChainConfig, std::string> DspChainConfig::read_json(const Json& j) {
  DspChainConfig out;
  support::RecordReader r(j, "struct DspChainConfig");
  r.field("chain", out.chain);
  return r.finish(std::move(out));
}

std::expected<DspChainConfig, std::string> DspChainConfig::from_json(std::string_view text) {
  auto config = support::read_json_text<DspChainConfig>(text);
  if (!config) return std::unexpected("DSP config parse error: " + config.error());
  return config;
}

Json DspChainConfig::to_value() const {
  Json entries = Json::array();
  for (const auto& e : chain) entries.push_back(e.to_json());
  return Json{{"chain", std::move(entries)}};
}

std::expected<std::string, std::string> DspChainConfig::to_json() const {
  // An exception from building or writing the JSON becomes an error value here; compact() has no
  // such guard, so there it reaches the caller.
  try {
    return support::dump_json_pretty(to_value());
  } catch (const std::exception& e) {
    return std::unexpected(std::string("DSP config serialise error: ") + e.what());
  }
}

std::string DspChainConfig::compact() const {
  return support::dump_json_text(to_value());
}

}  // namespace app_lib::audio::dsp
