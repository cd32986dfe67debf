// The one table the builder makes outputs from: per output kind, how the output is fed
// and made from its record (absent settings filled in), and what the builder checks
// first.
//
//   const OutputRecipe& r = output_recipe(OutputKind::Icecast);
//   if (auto* make = std::get_if<MakeEncoded>(&r.make)) auto built = (*make)(setup);
//
// Thread contract: the table is constant; its makers run on the caller's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "broadcast/config.h"
#include "broadcast/kinds.h"
#include "broadcast/output.h"

namespace app_lib::broadcast {

// What a maker is given: the output's record, the whole configuration, and what the
// stream carries (the engine's rate, the pipeline's channels, the bit rate servers are told).
struct OutputSetup {
  const BroadcastOutputCfg& output;
  const BroadcastCfg& cfg;
  std::uint32_t sample_rate;
  std::uint8_t channels;
  std::uint32_t stream_bitrate;
};

// An encoded sink with the secrets its error texts must never show.
struct EncodedBuild {
  std::unique_ptr<EncodedSink> sink;
  std::vector<std::string> secrets;
};

using MakePcm = std::unique_ptr<PcmSink> (*)(const OutputSetup&);
using MakeEncoded = EncodedBuild (*)(const OutputSetup&);

struct OutputRecipe {
  OutputKind kind;
  std::variant<MakePcm, MakeEncoded> make;
  // A server output: a host given as blank can never connect.
  bool needs_host = false;
  // Settings no output of the kind could ever use with a stream of `codec`, as the
  // text that says why, naming the field.
  std::optional<std::string> (*settings_problem)(const BroadcastOutputCfg&, const EncoderType& codec) = nullptr;
};

const OutputRecipe& output_recipe(OutputKind kind);

}  // namespace app_lib::broadcast
